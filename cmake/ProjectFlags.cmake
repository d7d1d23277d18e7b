# Flags shared by the project's own targets (not by third-party code).

# Warnings for project targets only. -Werror is for the presets and CI, not
# for a user's build: a newer or older compiler than the one CI runs may
# warn where this one does not, and that should not stop a build.
option(QUIVLET_WERROR "Treat compiler warnings as errors (project targets)" OFF)
add_library(quivlet_warnings INTERFACE)
target_compile_options(quivlet_warnings INTERFACE -Wall -Wextra)
if(QUIVLET_WERROR)
  target_compile_options(quivlet_warnings INTERFACE -Werror)
endif()

# Floating point: every build computes the same results. No fused
# multiply-add contraction, no fast-math reassociation, and on 32-bit x86
# SSE2 arithmetic instead of x87 extended precision.
add_library(quivlet_fp INTERFACE)
target_compile_options(quivlet_fp INTERFACE -ffp-contract=off -fno-fast-math)
if(CMAKE_SIZEOF_VOID_P EQUAL 4 AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(i.86|x86|x86_64|AMD64)$")
  target_compile_options(quivlet_fp INTERFACE -msse2 -mfpmath=sse)
endif()

if(QUIVLET_SANITIZE)
  set(_san "-fsanitize=${QUIVLET_SANITIZE}")
  if(QUIVLET_SANITIZE MATCHES "undefined")
    string(APPEND _san ",float-cast-overflow")
  endif()
  add_compile_options(${_san} -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(${_san})
endif()

# Coverage instrumentation for libFuzzer (fuzz preset): every target is
# instrumented, only the fuzz target links the fuzzer's main.
option(QUIVLET_FUZZ "Build the libFuzzer targets (needs clang)" OFF)
if(QUIVLET_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
