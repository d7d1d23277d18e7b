#include "host/validate/SystemCallTrap.h"

#if defined(__linux__)
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <ucontext.h>

#include <atomic>
#endif

namespace qhost::validate {

#if defined(__linux__)

namespace {

// From <linux/prctl.h> and <asm-generic/siginfo.h>, which older headers lack.
constexpr int kSetSyscallUserDispatch = 59;  ///< PR_SET_SYSCALL_USER_DISPATCH
constexpr unsigned long kDispatchOn = 1;     ///< PR_SYS_DISPATCH_ON
constexpr char kAllow = 0;                   ///< SYSCALL_DISPATCH_FILTER_ALLOW
constexpr char kBlock = 1;                   ///< SYSCALL_DISPATCH_FILTER_BLOCK
constexpr int kUserDispatch = 2;             ///< SIGSYS's si_code: SYS_USER_DISPATCH

enum class Setup : char { kNotYet, kDone, kFailed };

thread_local char tSelector __attribute__((tls_model("initial-exec"))) = kAllow;
thread_local Setup tSetup __attribute__((tls_model("initial-exec"))) = Setup::kNotYet;
thread_local long tTrapped __attribute__((tls_model("initial-exec"))) = -1;
const char* gError = nullptr;
struct sigaction gPrevious {};

struct Name {
  long number;
  const char* name;
};

// The system calls a module is likeliest to make, by name; others by
// number only. The numbers are the processor's own (SYS_*).
constexpr Name kNames[] = {
    {SYS_futex, "futex"},
    {SYS_read, "read"},
    {SYS_write, "write"},
    {SYS_close, "close"},
    {SYS_openat, "openat"},
#if defined(SYS_open)
    {SYS_open, "open"},
#endif
#if defined(SYS_mmap)
    {SYS_mmap, "mmap"},
#endif
#if defined(SYS_mmap2)
    {SYS_mmap2, "mmap2"},
#endif
    {SYS_munmap, "munmap"},
    {SYS_mprotect, "mprotect"},
    {SYS_mremap, "mremap"},
    {SYS_madvise, "madvise"},
    {SYS_brk, "brk"},
    {SYS_nanosleep, "nanosleep"},
    {SYS_clock_nanosleep, "clock_nanosleep"},
    {SYS_sched_yield, "sched_yield"},
    {SYS_clock_gettime, "clock_gettime"},
    {SYS_gettid, "gettid"},
    {SYS_getpid, "getpid"},
    {SYS_ioctl, "ioctl"},
    {SYS_lseek, "lseek"},
    {SYS_writev, "writev"},
#if defined(SYS_poll)
    {SYS_poll, "poll"},
#endif
    {SYS_ppoll, "ppoll"},
    {SYS_rt_sigprocmask, "rt_sigprocmask"},
    {SYS_rt_sigaction, "rt_sigaction"},
    {SYS_tgkill, "tgkill"},
    {SYS_clone, "clone"},
    {SYS_exit, "exit"},
    {SYS_exit_group, "exit_group"},
};

/// SIGSYS: a trapped call noted and run again with the trap off (the
/// kernel leaves the registers as they were at the call, and the
/// instruction that made it, syscall, sysenter or int 0x80, is 2 bytes
/// long); any other SIGSYS to the handler there was before.
void OnSigsys(int signal, siginfo_t* info, void* context) {
  if (info->si_code != kUserDispatch) {
    if ((gPrevious.sa_flags & SA_SIGINFO) != 0 && gPrevious.sa_sigaction != nullptr) {
      gPrevious.sa_sigaction(signal, info, context);
    } else {
      ::signal(SIGSYS, SIG_DFL);
      raise(SIGSYS);
    }
    return;
  }
  AllowSystemCalls();
  if (tTrapped < 0) tTrapped = info->si_syscall;
  auto* uc = static_cast<ucontext_t*>(context);
#if defined(__x86_64__)
  uc->uc_mcontext.gregs[REG_RIP] -= 2;
#elif defined(__i386__)
  uc->uc_mcontext.gregs[REG_EIP] -= 2;
#endif
}

std::atomic<bool> gInstalled{false};

/// In a child of fork: its one thread and its handlers are set up anew
/// (the trap is the thread's, and the child may have handlers of its own).
void OnForkChild() {
  tSetup = Setup::kNotYet;
  gInstalled.store(false);
}

/// Installs OnSigsys once in the process, the handler there was kept.
bool InstallHandler() {
  static const bool forks = pthread_atfork(nullptr, nullptr, OnForkChild) == 0;
  (void)forks;
  if (gInstalled.exchange(true)) return true;
  struct sigaction action {};
  action.sa_sigaction = OnSigsys;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  return sigaction(SIGSYS, &action, &gPrevious) == 0;
}

}  // namespace

void BlockSystemCalls() {
  if (tSetup == Setup::kNotYet) {
#if !defined(__x86_64__) && !defined(__i386__)
    tSetup = Setup::kFailed;
    gError = "the trap is written for x86 processors only";
    return;
#endif
    if (!InstallHandler()) {
      tSetup = Setup::kFailed;
      gError = "cannot install the handler of SIGSYS";
      return;
    }
    const int r = prctl(kSetSyscallUserDispatch, kDispatchOn, 0UL, 0UL, &tSelector);
    tSetup = r == 0 ? Setup::kDone : Setup::kFailed;
    if (r != 0) {
      gError = "this system has no syscall user dispatch (Linux 5.11 or later)";
    }
  }
  // The kernel reads the byte on this thread's next system call: program
  // order is all it takes, which a compiler barrier keeps.
  if (tSetup == Setup::kDone) {
    __atomic_store_n(&tSelector, kBlock, __ATOMIC_RELAXED);
    __atomic_signal_fence(__ATOMIC_SEQ_CST);
  }
}

void AllowSystemCalls() {
  __atomic_signal_fence(__ATOMIC_SEQ_CST);
  __atomic_store_n(&tSelector, kAllow, __ATOMIC_RELAXED);
  __atomic_signal_fence(__ATOMIC_SEQ_CST);
}

long TakeTrappedSystemCall() {
  const long number = tTrapped;
  tTrapped = -1;
  return number;
}

const char* SystemCallTrapError() {
  return gError;
}

void DescribeSystemCall(long number, FaultText& text) {
  const char* name = nullptr;
  for (const Name& n : kNames) {
    if (n.number == number) name = n.name;
  }
  if (name != nullptr) text.Add(name).Add(" (");
  text.Add("number ").Decimal(number);
  if (name != nullptr) text.Add(")");
}

#else

void BlockSystemCalls() {}
void AllowSystemCalls() {}
long TakeTrappedSystemCall() {
  return -1;
}
const char* SystemCallTrapError() {
  return nullptr;
}
void DescribeSystemCall(long number, FaultText& text) {
  text.Add("number ").Decimal(number);
}

#endif

}  // namespace qhost::validate
