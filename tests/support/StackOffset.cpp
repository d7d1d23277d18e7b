// Compiled with -mpreferred-stack-boundary=2: the compiler then keeps the
// stack aligned to 4 bytes only, so alloca moves it by exactly 4 bytes per
// word and the callee starts at every offset modulo 32.
#include "tests/support/StackOffset.h"

#include <malloc.h>

namespace qtest {

int32_t CallWithStackOffset(int words, int32_t (*call)(void*), void* context) {
  volatile char* pad = static_cast<volatile char*>(alloca(4 * static_cast<unsigned>(words) + 4));
  pad[0] = 0;
  return call(context);
}

}  // namespace qtest
