/*
 * Compares whole areas with one memcmp and walks them byte by byte only after a mismatch, to name
 * the first bad offset.
 */
#include "tests/fuzz/FuzzGuardedArea.h"

namespace qfuzz {

QFUZZ_UNCOVERED_PART void CheckBytes(const char* what, const uint8_t* got, const uint8_t* want,
                                     std::size_t n) {
  if (n == 0 || std::memcmp(got, want, n) == 0) return;
  for (std::size_t i = 0; i < n; ++i) {
    QFUZZ_CHECK(got[i] == want[i], "%s: byte %zu is 0x%02x, expected 0x%02x", what, i, got[i],
                want[i]);
  }
}

// For four bytes, comparing bytes 0 to 2 with bytes 1 to 3 ties each byte to its neighbour.
QFUZZ_UNCOVERED_PART void CheckFilled(const char* what, const uint8_t* got, uint8_t fill,
                                      std::size_t n) {
  // Every byte equals the first, and the first is `fill`.
  if (n == 0 || (got[0] == fill && std::memcmp(got, got + 1, n - 1) == 0)) return;
  for (std::size_t i = 0; i < n; ++i) {
    QFUZZ_CHECK(got[i] == fill, "%s: byte %zu is 0x%02x, expected 0x%02x", what, i, got[i], fill);
  }
}

}  // namespace qfuzz
