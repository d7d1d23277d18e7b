# What every GoogleTest program of the suites shares: where it finds the
# built module, its time limit, and quivlet_add_test to add one.

# Windows test programs cross-built here run under wine, which sees the Unix
# file system as drive Z:. Paths compiled into them carry that drive, so they
# hold whatever the program's current directory is.
set(QUIVLET_TEST_PATH_PREFIX "")
if(WIN32 AND CMAKE_HOST_UNIX)
  set(QUIVLET_TEST_PATH_PREFIX "Z:")
endif()

# Every test's time limit, in seconds: over ten times the slowest test
# measured in any configuration (about 5 s, under ThreadSanitizer), so that a
# slower machine still passes and a hang fails within a minute, by name.
set(QUIVLET_TEST_TIMEOUT 60 CACHE STRING "Time limit of each test, in seconds")

# Windows test programs have GoogleTest start its watcher thread for the
# main thread before the first test (see GTestThreadWatcher.cpp).
if(WIN32)
  add_library(quivlet_gtest_watcher OBJECT ${CMAKE_CURRENT_LIST_DIR}/GTestThreadWatcher.cpp)
  target_link_libraries(quivlet_gtest_watcher PRIVATE GTest::gtest quivlet_warnings)
endif()

# quivlet_add_test(NAME sources... [LIBS libs...] [LABELS labels...]
#                  [ENV VAR=value...] [TIMEOUT seconds])
# A GoogleTest program NAME built from the sources, linked with the host core
# library (the loader, the recorder, the raw table), the module's scalar sine
# (the reference of expected samples) and LIBS. It knows the built module's
# path (QUIVLET_MODULE_PATH) and is built after the module. Its tests are
# found at test time; each carries LABELS, runs with the environment
# variables ENV and fails after TIMEOUT seconds (QUIVLET_TEST_TIMEOUT unless
# given).
function(quivlet_add_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "LIBS;LABELS;ENV" ${ARGN})
  add_executable(${name} ${ARG_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE qhost_core quivlet_dsp GTest::gtest_main quivlet_warnings
                        quivlet_fp ${ARG_LIBS})
  if(TARGET quivlet_gtest_watcher)
    target_link_libraries(${name} PRIVATE quivlet_gtest_watcher)
  endif()
  # Wide vectors between functions of one kernel build (the AVX-512 layout
  # test) draw GCC's note on an ABI change of 2011 that no caller here meets.
  target_compile_options(${name} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-psabi>)
  if(MINGW)
    # C99 printf formats (%zu, %lld) instead of the system runtime's.
    target_compile_definitions(${name} PRIVATE __USE_MINGW_ANSI_STDIO=1)
  endif()
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_definitions(${name} PRIVATE
    QUIVLET_MODULE_PATH="${QUIVLET_TEST_PATH_PREFIX}$<TARGET_FILE:quivlet>")
  add_dependencies(${name} quivlet)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT ${QUIVLET_TEST_TIMEOUT})
  endif()
  set(properties TIMEOUT ${ARG_TIMEOUT})
  if(ARG_LABELS)
    list(APPEND properties LABELS "${ARG_LABELS}")
  endif()
  if(ARG_ENV)
    list(APPEND properties ENVIRONMENT "${ARG_ENV}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES ${properties})
endfunction()
