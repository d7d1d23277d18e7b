// Calls a function with the stack pointer moved by a given number of 32-bit
// words, as a 32-bit Windows host may leave it (only 4-byte alignment).
#pragma once

#include <cstdint>

namespace qtest {

/// Runs call(context) with the stack `words` (0..15) words lower than it
/// would be, and returns its result.
int32_t CallWithStackOffset(int words, int32_t (*call)(void*), void* context);

}  // namespace qtest
