// The trap of every system call a thread makes while module code that must
// not make any runs there (Process, Reset: the processing thread's calls).
//
// On Linux this is the kernel's syscall user dispatch (Linux 5.11 on): a
// thread names a selector byte once, and from then on every system call it
// makes while the byte says "block" raises SIGSYS, with the call's number,
// before the kernel runs it. The byte is set and cleared around each call,
// which costs no system call, so the rule holds in every check. (A seccomp
// filter, the other way, can neither be lifted nor read a flag: it would
// need a thread that runs nothing but module code.) The SIGSYS handler
// notes the first system call, clears the byte and runs the call again, so
// the module goes on as if nothing was trapped and the watch reports the
// call when it returns, as it reports an allocation; a module that crashes
// meanwhile (raise and abort make system calls too) is reported as the
// crash. Elsewhere nothing is trapped.
#pragma once

#include "host/validate/FaultText.h"

namespace qhost::validate {

/// From now until AllowSystemCalls, a system call on this thread is
/// trapped, where the system can trap them; the first time on a thread the
/// trap is set up there.
void BlockSystemCalls();
/// Ends BlockSystemCalls on this thread. Safe in a signal handler.
void AllowSystemCalls();

/// The first system call this thread made while blocked since the last
/// take, or -1; it counts as taken after.
long TakeTrappedSystemCall();

/// Why system calls cannot be trapped here (a static text), or null where
/// they can or none was tried yet.
const char* SystemCallTrapError();

/// Appends system call `number`'s name and number to `text` ("futex
/// (number 202)", "number 450").
void DescribeSystemCall(long number, FaultText& text);

}  // namespace qhost::validate
