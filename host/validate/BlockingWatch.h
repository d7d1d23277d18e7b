// The module's calls of functions that may block or enter the kernel, as
// the validator sees them: locks and waits of every kind, sleeps, the
// loader's lookups (dlsym, GetProcAddress, which take the loader's lock),
// files and the system's page functions. Counted while module code runs on
// the calling thread, with the name of the last one.
//
// How they are seen differs by platform. On Linux the tool defines the
// lock, wait and lookup functions of the C library (BlockingWatchPosix.cpp)
// and exports them, as it does the allocator's; every system call,
// whichever function makes it, is trapped apart (SystemCallTrap.h). On
// Windows the module's import table, and GetProcAddress's answers, point
// at counting stand-ins (AllocationWatchWindows.cpp).
#pragma once

#include <cstdint>

namespace qhost::validate {

/// Calls seen so far, and the name of the last one (a static text), or
/// null before the first.
struct BlockingCalls {
  uint64_t count = 0;
  const char* last = nullptr;
};

BlockingCalls CurrentBlockingCalls();

/// Counts a call of `function` (a static text) where module code is
/// running on this thread. No allocation, no lock.
void NoteBlockingCall(const char* function);

}  // namespace qhost::validate
