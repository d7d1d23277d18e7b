// Running a check in a forked child. The child reports its result through a
// pipe: a byte for the verdict, then the detail. A fault or a trap ends it
// from a signal handler, which reports what the module was doing
// (EntryWatch) and, for a fault on a guard page, where (GuardedBytes). A
// hang the parent ends at the time limit, naming the call the child was in
// from the CallBoard they share.
#if !defined(_WIN32)

#include <errno.h>
#include <poll.h>
#include <signal.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif
#include <sys/mman.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>

#include "host/validate/Check.h"
#include "host/validate/EntryWatch.h"
#include "host/validate/FaultText.h"
#include "host/validate/GuardedBytes.h"
#include "host/validate/SmallStack.h"
#include "host/validate/SystemCallTrap.h"

namespace qhost::validate {

namespace {

/// The child's exit status after a report from a signal handler.
constexpr int kReportedExit = 71;
/// A child whose parent is gone ends this long after the time limit.
constexpr int kOrphanSeconds = 30;

int gResultFd = -1;
alignas(16) char gSignalStack[1 << 16];

void WriteAll(int fd, const char* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

[[noreturn]] void ReportAndExit(Verdict verdict, const FaultText& text) {
  const char head = static_cast<char>(verdict);
  WriteAll(gResultFd, &head, 1);
  WriteAll(gResultFd, text.text(), text.size());
  _exit(kReportedExit);
}

const char* SignalName(int signal) {
  switch (signal) {
    case SIGSEGV:
      return "SIGSEGV";
    case SIGBUS:
      return "SIGBUS";
    case SIGILL:
      return "SIGILL";
    case SIGFPE:
      return "SIGFPE";
    case SIGTRAP:
      return "SIGTRAP";
    case SIGABRT:
      return "SIGABRT";
    default:
      return "SIGSYS";
  }
}

/// Whether the faulting access was a write, from the processor's page-fault
/// error code where this platform keeps it.
bool FaultWasWrite(const void* context) {
#if defined(__x86_64__) || defined(__i386__)
  const auto* uc = static_cast<const ucontext_t*>(context);
  return (uc->uc_mcontext.gregs[REG_ERR] & 2) != 0;
#else
  (void)context;
  return false;
#endif
}

void DescribeSignal(int signal, const siginfo_t* info, const void* context, FaultText& text) {
  const auto address = reinterpret_cast<uintptr_t>(info->si_addr);
  if (info->si_code <= 0) {
    text.Add("signal ").Add(SignalName(signal)).Add(" raised");
    return;
  }
  switch (signal) {
    case SIGSEGV:
      if (DescribeStackOverflow(address, text)) return;
      if (info->si_code == SI_KERNEL) {
        text.Add("general protection fault (an address no process can use)");
        return;
      }
      text.Add(FaultWasWrite(context) ? "access violation writing " : "access violation reading ");
      text.Hex(address);
      DescribeGuardedAddress(address, text);
      return;
    case SIGBUS:
      text.Add("bus error at ").Hex(address);
      return;
    case SIGILL:
      text.Add("illegal instruction at ").Hex(address);
      return;
    case SIGFPE:
      text.Add(info->si_code == FPE_INTDIV   ? "integer division by zero at "
               : info->si_code == FPE_INTOVF ? "integer overflow at "
                                             : "floating-point exception at ");
      text.Hex(address);
      return;
    case SIGTRAP:
      text.Add("trap (breakpoint) at ").Hex(address);
      return;
    default:
      text.Add("signal ").Add(SignalName(signal));
      return;
  }
}

void OnFault(int signal, siginfo_t* info, void* context) {
  // Reporting makes system calls.
  AllowSystemCalls();
  FaultText text;
  EntryWatch::DescribeRunningCall(text);
  text.Add(": ");
  DescribeSignal(signal, info, context, text);
  ReportAndExit(Verdict::kCrash, text);
}

void InstallChildHandlers(int timeoutSeconds) {
  // Their own stack, so that a stack overflow is reported too.
  stack_t stack{};
  stack.ss_sp = gSignalStack;
  stack.ss_size = sizeof(gSignalStack);
  sigaltstack(&stack, nullptr);
  struct sigaction fault {};
  fault.sa_sigaction = OnFault;
  fault.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
  sigemptyset(&fault.sa_mask);
  for (int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGABRT, SIGSYS}) {
    sigaction(signal, &fault, nullptr);
  }
  // The parent ends a hang; this only ends a child whose parent is gone
  // where nothing else does.
  signal(SIGALRM, SIG_DFL);
  alarm(static_cast<unsigned>(timeoutSeconds + kOrphanSeconds));
}

[[noreturn]] void RunChild(const Check& check, const std::string& modulePath, int timeoutSeconds) {
  InstallChildHandlers(timeoutSeconds);
  const CheckResult r = RunInProcess(check, modulePath);
  const std::string record = ResultRecord(r);
  WriteAll(gResultFd, record.data(), record.size());
  _exit(0);
}

/// Reads the child's record until it closes the pipe; false if the
/// deadline came first.
bool ReadRecord(int fd, std::chrono::steady_clock::time_point deadline, std::string& record) {
  char buffer[4096];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(std::min<long long>(left, 1000)));
    if (ready < 0 && errno != EINTR) return true;
    if (ready <= 0) continue;
    const ssize_t n = read(fd, buffer, sizeof(buffer));
    if (n > 0) {
      record.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      return true;
    }
  }
}

/// The result from how the child ended and what it wrote.
void Judge(int status, const std::string& record, CheckResult& result) {
  const bool exited = WIFEXITED(status);
  if (exited && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == kReportedExit) &&
      !record.empty()) {
    ReadResultRecord(record, result);
  } else if (WIFSIGNALED(status)) {
    result.verdict = Verdict::kCrash;
    const char* name = strsignal(WTERMSIG(status));
    result.detail = std::string("killed by signal ") + std::to_string(WTERMSIG(status)) + " (" +
                    (name != nullptr ? name : "?") + ")";
  } else {
    // A sanitizer report ends the child with a non-zero status before it
    // can write its result.
    result.verdict = Verdict::kCrash;
    result.detail = "exited with status " + std::to_string(WEXITSTATUS(status)) +
                    " without a result (a sanitizer report, if any, is on stderr)";
  }
}

/// A CallBoard in memory that a forked child shares with its parent.
class SharedBoard {
 public:
  SharedBoard() {
    void* p =
        mmap(nullptr, sizeof(CallBoard), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    board_ = p == MAP_FAILED ? nullptr : new (p) CallBoard;
  }
  ~SharedBoard() {
    if (board_ != nullptr) munmap(board_, sizeof(CallBoard));
  }
  SharedBoard(const SharedBoard&) = delete;
  SharedBoard& operator=(const SharedBoard&) = delete;
  CallBoard* get() const { return board_; }

 private:
  CallBoard* board_;
};

}  // namespace

void ServeCheckChild() {}

CheckResult RunIsolated(const Check& check, const std::string& modulePath, int timeoutSeconds) {
  CheckResult result;
  result.name = check.name;
  int fds[2];
  if (pipe(fds) != 0) {
    result.detail = std::string("pipe: ") + std::strerror(errno);
    return result;
  }
  SharedBoard board;
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child < 0) {
    close(fds[0]);
    close(fds[1]);
    result.detail = std::string("fork: ") + std::strerror(errno);
    return result;
  }
  if (child == 0) {
#if defined(__linux__)
    // Ends with the parent, should the parent end first.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
#endif
    close(fds[0]);
    gResultFd = fds[1];
    UseCallBoard(board.get());
    RunChild(check, modulePath, timeoutSeconds);
  }
  close(fds[1]);
  std::string record;
  const bool inTime = ReadRecord(fds[0], start + std::chrono::seconds(timeoutSeconds), record);
  close(fds[0]);
  if (!inTime) kill(child, SIGKILL);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!inTime) {
    result.verdict = Verdict::kTimeout;
    result.detail = HangReportOf(board.get(), timeoutSeconds);
    return result;
  }
  Judge(status, record, result);
  return result;
}

}  // namespace qhost::validate

#endif  // !_WIN32
