# Tests of the substitute host's tool: the validator's checks against the
# built module and against deliberately broken builds of a small test
# effect, patch reading and rendering, and the command line's errors.

# test_effect_<variant>: the fixture effect, good or with one fault.
set(QHOST_FIXTURES good write_past notice_order unwritten crash argument_order unsigned_time
    input_count int32_unsaturated int16_saturate null_out_still unknown_advances silent_still
    reset_unmutes pitch_limit_first rate_nonpositive_ignored rate_any_flag)
if(WIN32)
  list(APPEND QHOST_FIXTURES runtime_sine)
endif()
foreach(variant IN LISTS QHOST_FIXTURES)
  add_library(test_effect_${variant} MODULE fixtures/test_effect.cpp)
  # quivlet_dsp: the module's sine, where the C runtime's is not accurate.
  target_link_libraries(test_effect_${variant} PRIVATE ta_sdk quivlet_dsp quivlet_warnings
                        quivlet_fp)
  set_target_properties(test_effect_${variant} PROPERTIES PREFIX "")
  string(TOUPPER ${variant} upper)
  if(NOT variant STREQUAL "good")
    target_compile_definitions(test_effect_${variant} PRIVATE QFX_${upper})
  endif()
  # QUIVLET_TEST_PATH_PREFIX: the drive under which a cross-built test sees
  # this file system (empty for native builds).
  list(APPEND QHOST_FIXTURE_DEFS
       QHOST_FIXTURE_${upper}="${QUIVLET_TEST_PATH_PREFIX}$<TARGET_FILE:test_effect_${variant}>")
  list(APPEND QHOST_FIXTURE_TARGETS test_effect_${variant})
endforeach()

quivlet_add_test(validate_tests validate_tests.cpp LIBS qhost_validate)

# The validator's reference sine against MPFR, on the 64-bit Linux build
# (the only one with MPFR at hand); the other builds compile the same code.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND CMAKE_SIZEOF_VOID_P EQUAL 8)
  find_path(QHOST_MPFR_INCLUDE mpfr.h)
  find_library(QHOST_MPFR_LIB mpfr)
  find_library(QHOST_GMP_LIB gmp)
  if(QHOST_MPFR_INCLUDE AND QHOST_MPFR_LIB AND QHOST_GMP_LIB)
    quivlet_add_test(reference_sine_tests reference_sine_tests.cpp
                     LIBS ${QHOST_MPFR_LIB} ${QHOST_GMP_LIB})
    target_include_directories(reference_sine_tests SYSTEM PRIVATE ${QHOST_MPFR_INCLUDE})
  else()
    message(WARNING "MPFR not found: the reference sine is not tested (scripts/deps.sh installs it)")
  endif()
endif()
target_compile_definitions(validate_tests PRIVATE ${QHOST_FIXTURE_DEFS})
add_dependencies(validate_tests ${QHOST_FIXTURE_TARGETS})

if(QHOST_HAVE_RENDER)
  quivlet_add_test(host_render_tests host_render_tests.cpp LIBS qhost_render)
  target_compile_definitions(host_render_tests PRIVATE ${QHOST_FIXTURE_DEFS})
  add_dependencies(host_render_tests ${QHOST_FIXTURE_TARGETS})
endif()

# The command line is run through a POSIX shell.
if(TARGET quivlet-host AND NOT WIN32)
  quivlet_add_test(tool_cli_tests tool_cli_tests.cpp)
  target_compile_definitions(tool_cli_tests PRIVATE ${QHOST_FIXTURE_DEFS}
    QHOST_TOOL_PATH="$<TARGET_FILE:quivlet-host>"
    QHOST_PATCH_DIR="${PROJECT_SOURCE_DIR}/patches"
    QHOST_HAVE_RENDER=$<BOOL:${QHOST_HAVE_RENDER}>)
  add_dependencies(tool_cli_tests quivlet-host ${QHOST_FIXTURE_TARGETS})
endif()
if(TARGET host_render_tests)
  target_include_directories(host_render_tests SYSTEM PRIVATE ${QHOST_SNDFILE_INCLUDE})
  target_link_libraries(host_render_tests PRIVATE ${QHOST_SNDFILE_LIB})
endif()
