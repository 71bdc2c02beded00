set(VORLANE_TEST_TIMEOUT 120 CACHE STRING "Seconds after which one test counts as hung")
set(VORLANE_SHARD_TIMEOUT 1200 CACHE STRING "Seconds after which one shard of a test program counts as hung")
set(VORLANE_TEST_SHARDS 4 CACHE STRING "ctest entries per test program")
option(VORLANE_CTEST_PER_TEST "Register every test with ctest on its own" OFF)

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
  vorlane_precompile(${NAME} <gtest/gtest.h>)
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
  # By default each test program is one ctest entry per shard (googletest's own
  # sharding), so that a sanitised, EGL-initialising process starts a handful of times
  # instead of once per test; a hung test fails its shard after VORLANE_SHARD_TIMEOUT
  # seconds and the log names the test that was running. VORLANE_CTEST_PER_TEST=ON
  # registers every test on its own instead (slower, but ctest -R can pick one test).
  if(VORLANE_CTEST_PER_TEST)
    # Parameterised cases are named by their name generator, not by the bytes of
    # their parameter.
    gtest_discover_tests(${NAME}
      DISCOVERY_TIMEOUT 60
      NO_PRETTY_VALUES
      PROPERTIES LABELS "${_labels}" ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT ${VORLANE_TEST_TIMEOUT})
  else()
    math(EXPR _last "${VORLANE_TEST_SHARDS} - 1")
    foreach(_shard RANGE ${_last})
      add_test(NAME ${NAME}.${_shard} COMMAND ${NAME} --gtest_brief=1)
      set_tests_properties(${NAME}.${_shard} PROPERTIES
        LABELS "${_labels}" TIMEOUT ${VORLANE_SHARD_TIMEOUT}
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;GTEST_TOTAL_SHARDS=${VORLANE_TEST_SHARDS};GTEST_SHARD_INDEX=${_shard}")
    endforeach()
  endif()
endfunction()

# vorlane_add_benchmark(<name> SOURCES ... [LIBS ...])
function(vorlane_add_benchmark NAME)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${NAME} ${ARG_SOURCES})
  target_link_libraries(${NAME} PRIVATE ${ARG_LIBS} benchmark::benchmark benchmark::benchmark_main vorlane_options)
  vorlane_precompile(${NAME} <benchmark/benchmark.h>)
  set_property(GLOBAL APPEND PROPERTY VORLANE_BENCHMARK_TARGETS ${NAME})
endfunction()
