# vorlane_add_fuzz_target(<name> SOURCES ... [LIBS ...] [INCLUDES dir ...] CORPUS <dir>
#                         [ENVIRONMENT VAR=value ...])
# Every fuzz target defines LLVMFuzzerTestOneInput. With VORLANE_FUZZ=ON (clang) it
# becomes a libFuzzer executable, <name>, instrumented with ASan and UBSan. When tests
# are built, the same entry point is also linked with a driver that feeds it every file
# of the committed corpus once, and that run is an ordinary ctest test.
function(vorlane_add_fuzz_target NAME)
  cmake_parse_arguments(ARG "" "CORPUS" "SOURCES;LIBS;INCLUDES;ENVIRONMENT" ${ARGN})
  if(VORLANE_FUZZ)
    add_executable(${NAME} ${ARG_SOURCES})
    target_link_libraries(${NAME} PRIVATE ${ARG_LIBS} vorlane_options)
    target_link_options(${NAME} PRIVATE -fsanitize=fuzzer)
    target_include_directories(${NAME} PRIVATE ${ARG_INCLUDES})
    # scripts/fuzz finds the target's committed corpus here.
    file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/${NAME}.corpus "${ARG_CORPUS}")
  endif()
  if(VORLANE_BUILD_TESTS)
    add_executable(${NAME}_corpus ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/fuzz/Vorlane.FuzzCorpusMain.cpp)
    target_link_libraries(${NAME}_corpus PRIVATE ${ARG_LIBS} vorlane_options)
    target_include_directories(${NAME}_corpus PRIVATE ${ARG_INCLUDES})
    add_test(NAME ${NAME}.corpus COMMAND ${NAME}_corpus ${ARG_CORPUS})
    set_tests_properties(${NAME}.corpus PROPERTIES LABELS cpu TIMEOUT ${VORLANE_TEST_TIMEOUT})
    if(ARG_ENVIRONMENT)
      set_tests_properties(${NAME}.corpus PROPERTIES ENVIRONMENT "${ARG_ENVIRONMENT}")
    endif()
  endif()
endfunction()
