set(VORLANE_TEST_TIMEOUT 120 CACHE STRING "Seconds after which one test counts as hung")

# vorlane_add_test(<name> [GL] SOURCES ... [LIBS ...])
# Builds one gtest executable and registers its tests with ctest. GL tests get the
# label "gl"; every test runs headless (Qt offscreen, EGL surfaceless).
function(vorlane_add_test NAME)
  cmake_parse_arguments(ARG "GL" "" "SOURCES;LIBS" ${ARGN})
  if(NOT VORLANE_BUILD_TESTS)
    return()
  endif()
  add_executable(${NAME} ${ARG_SOURCES})
  target_link_libraries(${NAME} PRIVATE ${ARG_LIBS} vorlane_test_support GTest::gtest GTest::gmock vorlane_options)
  target_compile_definitions(${NAME} PRIVATE
    VORLANE_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data"
    VORLANE_TEST_BINARY_DIR="${CMAKE_CURRENT_BINARY_DIR}")
  if(ARG_GL)
    target_link_libraries(${NAME} PRIVATE vorlane_gltest_main)
    set(_labels gl)
  else()
    target_link_libraries(${NAME} PRIVATE vorlane_test_main)
    set(_labels cpu)
  endif()
  # A test that hangs (a deadlock) fails after VORLANE_TEST_TIMEOUT seconds instead
  # of stalling the run. Parameterised cases are named by their name generator, not
  # by the bytes of their parameter.
  gtest_discover_tests(${NAME}
    DISCOVERY_TIMEOUT 60
    NO_PRETTY_VALUES
    PROPERTIES LABELS "${_labels}" ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT ${VORLANE_TEST_TIMEOUT})
endfunction()

# vorlane_add_benchmark(<name> SOURCES ... [LIBS ...])
function(vorlane_add_benchmark NAME)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${NAME} ${ARG_SOURCES})
  target_link_libraries(${NAME} PRIVATE ${ARG_LIBS} benchmark::benchmark benchmark::benchmark_main vorlane_options)
  set_property(GLOBAL APPEND PROPERTY VORLANE_BENCHMARK_TARGETS ${NAME})
endfunction()
