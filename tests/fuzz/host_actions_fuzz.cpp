// Fuzz target: reads its input as a sequence of host actions and drives the
// effect through its exports and its table of operations, checking after
// every call what a host may rely on.
//
// The effect is linked in statically (quivlet_core + the export layer), so
// the checks can also read the effect's state through its test probe: the
// sample counter is visible to no host, and the expected output of every
// block is computed from the state the effect held when the block started.
//
// The input is the first effect's hostParam (FuzzInput.h's PickInt), then
// actions: a code byte (FuzzActions.h) and the arguments the action reads
// (FuzzSession.cpp, FuzzBlocks.cpp). What each must do is the oracle's
// (FuzzOracle.h). A broken check prints what it saw and aborts.
#include <cstddef>
#include <cstdint>

#include "tests/fuzz/FuzzInput.h"
#include "tests/fuzz/FuzzSession.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  qfuzz::Input in(data, size);
  qfuzz::Session session(in);
  session.Run();
  return 0;
}
