// How the fuzz target reports a broken check: it prints what it saw and
// aborts, which libFuzzer reports as a crash and the corpus replay as a
// failed test. Also the attributes that keep the checks' own work out of
// the coverage the fuzzer steers by.
#pragma once

// MinGW builds use the C99 printf of the MinGW runtime (see CMakeLists.txt).
#if defined(__MINGW32__)
#define QFUZZ_PRINTF_LIKE __attribute__((format(gnu_printf, 1, 2)))
#else
#define QFUZZ_PRINTF_LIKE __attribute__((format(printf, 1, 2)))
#endif

namespace qfuzz {

/// Prints "host action check failed: " and the message, then aborts.
[[noreturn]] QFUZZ_PRINTF_LIKE void Fail(const char* format, ...);

}  // namespace qfuzz

#define QFUZZ_CHECK(cond, ...)    \
  do {                            \
    if (!(cond)) {                \
      ::qfuzz::Fail(__VA_ARGS__); \
    }                             \
  } while (false)

// The oracle's work per sample and per byte runs without coverage
// instrumentation: its loops and comparisons would cost more than the calls
// they check and tell the fuzzer nothing about the effect. The large pieces
// stay out of line, since code inlined into an instrumented caller is
// instrumented with it.
#if defined(__clang__)
#define QFUZZ_UNCOVERED __attribute__((no_sanitize("coverage")))
#define QFUZZ_UNCOVERED_PART __attribute__((no_sanitize("coverage"), noinline))
#else
#define QFUZZ_UNCOVERED
#define QFUZZ_UNCOVERED_PART
#endif
