// The trap of every system call a thread makes while module code that must
// not make any runs there (Process, Reset: the processing thread's calls).
//
// On Linux this is the kernel's syscall user dispatch (Linux 5.11 on): a
// thread names a selector byte once, and from then on every system call it
// makes while the byte says "block" raises SIGSYS, with the call's number,
// before the kernel runs it. The byte is set and cleared around each call,
// which costs no system call, so the rule holds in every check. (A seccomp
// filter, the other way, can neither be lifted nor read a flag: it would
// need a thread that runs nothing but module code.) The child's SIGSYS
// handler reports the call (RunnerPosix.cpp). Elsewhere nothing is trapped.
#pragma once

#include "host/validate/FaultText.h"

namespace qhost::validate {

/// From now until AllowSystemCalls, a system call on this thread raises
/// SIGSYS, where the system can trap them; the first time on a thread the
/// trap is set up there.
void BlockSystemCalls();
/// Ends BlockSystemCalls on this thread. Safe in a signal handler.
void AllowSystemCalls();

/// Why system calls cannot be trapped here (a static text), or null where
/// they can or none was tried yet.
const char* SystemCallTrapError();

/// Where `info` (a siginfo_t) is SIGSYS from the trap, appends the call's
/// name and number to `text` ("futex (number 202)", "number 450") and
/// returns true. Safe in a signal handler.
bool DescribeTrappedSystemCall(const void* info, FaultText& text);

}  // namespace qhost::validate
