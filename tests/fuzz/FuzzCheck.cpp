/*
 * Prints the prefix, the formatted message and a newline to stderr, then aborts, so a failed check
 * does not return.
 */
#include "tests/fuzz/FuzzCheck.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace qfuzz {

void Fail(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::fputs("host action check failed: ", stderr);
  std::vfprintf(stderr, format, args);
  std::fputc('\n', stderr);
  va_end(args);
  std::abort();
}

}  // namespace qfuzz
