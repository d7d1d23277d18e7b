// Running a check in a child process on Windows: this program started again
// with the request in its environment (QUIVLET_CHECK_CHILD: the handles of
// the result pipe and of the shared CallBoard, the check's name, the
// module's path). The child serves it from ServeCheckChild and reports
// through the inherited pipe: a byte for the verdict, then the detail. A
// fault or trap ends it from its unhandled-exception filter or signal
// handler, which reports what the module was doing (EntryWatch) and, for a
// fault on a guard page, where (GuardedBytes). A hang the parent ends at the
// time limit, naming the call the child was in from the board; the child
// is in a job that ends it should the parent end first.
#if defined(_WIN32)

#include <windows.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "host/validate/Check.h"
#include "host/validate/EntryWatch.h"
#include "host/validate/FaultText.h"
#include "host/validate/GuardedBytes.h"
#include "host/validate/SmallStack.h"

namespace qhost::validate {

namespace {

constexpr const char* kRequestVariable = "QUIVLET_CHECK_CHILD";
/// The child's exit code after a report from a handler.
constexpr UINT kReportedExit = 71;

bool gServes = false;
HANDLE gResult = INVALID_HANDLE_VALUE;

void WriteAll(const char* data, std::size_t size) {
  while (size > 0) {
    DWORD written = 0;
    if (!WriteFile(gResult, data, static_cast<DWORD>(size), &written, nullptr) || written == 0) {
      return;
    }
    data += written;
    size -= written;
  }
}

[[noreturn]] void ReportAndExit(Verdict verdict, const FaultText& text) {
  const char head = static_cast<char>(verdict);
  WriteAll(&head, 1);
  WriteAll(text.text(), text.size());
  TerminateProcess(GetCurrentProcess(), kReportedExit);
  ExitProcess(kReportedExit);  // not reached
}

void DescribeException(const EXCEPTION_RECORD& record, FaultText& text) {
  const auto at = reinterpret_cast<uintptr_t>(record.ExceptionAddress);
  switch (record.ExceptionCode) {
    case EXCEPTION_ACCESS_VIOLATION:
    case EXCEPTION_IN_PAGE_ERROR: {
      const ULONG_PTR kind = record.NumberParameters >= 2 ? record.ExceptionInformation[0] : 0;
      const uintptr_t address = record.NumberParameters >= 2 ? record.ExceptionInformation[1] : 0;
      if (DescribeStackOverflow(address, text)) return;
      text.Add(kind == 1   ? "access violation writing "
               : kind == 8 ? "access violation executing "
                           : "access violation reading ");
      text.Hex(address);
      DescribeGuardedAddress(address, text);
      return;
    }
    case EXCEPTION_STACK_OVERFLOW:
      if (DescribeStackOverflow(0, text)) return;
      text.Add("stack overflow at ").Hex(at);
      return;
    case EXCEPTION_ILLEGAL_INSTRUCTION:
      text.Add("illegal instruction at ").Hex(at);
      return;
    case EXCEPTION_PRIV_INSTRUCTION:
      text.Add("privileged instruction at ").Hex(at);
      return;
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
      text.Add("integer division by zero at ").Hex(at);
      return;
    case EXCEPTION_INT_OVERFLOW:
      text.Add("integer overflow at ").Hex(at);
      return;
    case EXCEPTION_BREAKPOINT:
    case EXCEPTION_SINGLE_STEP:
      text.Add("trap (breakpoint) at ").Hex(at);
      return;
    case EXCEPTION_DATATYPE_MISALIGNMENT:
      text.Add("misaligned access at ").Hex(at);
      return;
    default:
      text.Add("exception ").Hex(record.ExceptionCode).Add(" at ").Hex(at);
      return;
  }
}

LONG WINAPI OnException(EXCEPTION_POINTERS* pointers) {
  FaultText text;
  EntryWatch::DescribeRunningCall(text);
  text.Add(": ");
  DescribeException(*pointers->ExceptionRecord, text);
  ReportAndExit(Verdict::kCrash, text);
}

void OnSignal(int signal) {
  FaultText text;
  EntryWatch::DescribeRunningCall(text);
  text.Add(": signal ");
  text.Add(signal == SIGSEGV  ? "SIGSEGV"
           : signal == SIGILL ? "SIGILL"
           : signal == SIGFPE ? "SIGFPE"
                              : "SIGABRT");
  text.Add(" raised");
  ReportAndExit(Verdict::kCrash, text);
}

[[noreturn]] void RunChild(const Check* check, const std::string& name,
                           const std::string& modulePath) {
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  ULONG guarantee = 64 * 1024;  // stack left for the report of an overflow
  SetThreadStackGuarantee(&guarantee);
  SetUnhandledExceptionFilter(OnException);
  for (int signal : {SIGSEGV, SIGILL, SIGFPE, SIGABRT}) std::signal(signal, OnSignal);
  CheckResult r;
  if (check != nullptr) {
    r = RunInProcess(*check, modulePath);
  } else {
    r.verdict = Verdict::kError;
    r.detail = "the child knows no check named '" + name + "'";
  }
  const std::string record = ResultRecord(r);
  WriteAll(record.data(), record.size());
  CloseHandle(gResult);
  std::fflush(nullptr);
  ExitProcess(0);
}

/// Drains the pipe into `record` while the child runs; false if the
/// deadline came first.
bool ReadRecord(HANDLE pipe, HANDLE process, DWORD limitMs, std::string& record) {
  const auto start = std::chrono::steady_clock::now();
  char buffer[4096];
  for (;;) {
    const bool ended = WaitForSingleObject(process, 20) == WAIT_OBJECT_0;
    DWORD available = 0;
    while (PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) && available > 0) {
      DWORD n = 0;
      if (!ReadFile(pipe, buffer, sizeof(buffer), &n, nullptr) || n == 0) break;
      record.append(buffer, n);
    }
    if (ended) return true;
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    if (elapsed.count() > static_cast<long long>(limitMs)) return false;
  }
}

/// A CallBoard in a mapping the child inherits and maps too.
class SharedBoard {
 public:
  SharedBoard() {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    mapping_ = CreateFileMappingW(INVALID_HANDLE_VALUE, &inherit, PAGE_READWRITE, 0,
                                  sizeof(CallBoard), nullptr);
    void* view = mapping_ != nullptr ? MapViewOfFile(mapping_, FILE_MAP_WRITE, 0, 0, 0) : nullptr;
    board_ = view != nullptr ? new (view) CallBoard : nullptr;
  }
  ~SharedBoard() {
    if (board_ != nullptr) UnmapViewOfFile(board_);
    if (mapping_ != nullptr) CloseHandle(mapping_);
  }
  SharedBoard(const SharedBoard&) = delete;
  SharedBoard& operator=(const SharedBoard&) = delete;
  HANDLE mapping() const { return mapping_; }
  const CallBoard* get() const { return board_; }

 private:
  HANDLE mapping_;
  CallBoard* board_;
};

/// A job that ends its processes when its last handle closes: the
/// parent's, when the parent ends.
HANDLE KillOnCloseJob() {
  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  if (job == nullptr) return nullptr;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof(limits));
  return job;
}

/// Starts this program as the child that runs `check`, in `job`; the
/// child's handles in `info`.
bool StartChild(const Check& check, const std::string& modulePath, HANDLE resultPipe, HANDLE board,
                HANDLE job, PROCESS_INFORMATION& info, std::string& error) {
  wchar_t self[MAX_PATH * 4];
  const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH * 4);
  if (length == 0 || length == MAX_PATH * 4) {
    error = "cannot find this program's own file";
    return false;
  }
  const std::string request = std::to_string(reinterpret_cast<uintptr_t>(resultPipe)) + "|" +
                              std::to_string(reinterpret_cast<uintptr_t>(board)) + "|" +
                              check.name + "|" + modulePath;
  std::wstring command = L"\"" + std::wstring(self, length) + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  SetEnvironmentVariableA(kRequestVariable, request.c_str());
  const BOOL started = CreateProcessW(self, command.data(), nullptr, nullptr, TRUE,
                                      CREATE_SUSPENDED, nullptr, nullptr, &startup, &info);
  SetEnvironmentVariableA(kRequestVariable, nullptr);
  if (!started) {
    error = "cannot start a child: Windows error " + std::to_string(GetLastError());
    return false;
  }
  if (job != nullptr) AssignProcessToJobObject(job, info.hProcess);
  ResumeThread(info.hThread);
  return true;
}

void Judge(DWORD code, const std::string& record, CheckResult& result) {
  if ((code == 0 || code == kReportedExit) && !record.empty()) {
    ReadResultRecord(record, result);
  } else if (code >= 0xC0000000u) {
    result.verdict = Verdict::kCrash;
    FaultText text;
    text.Add("ended by exception ").Hex(code).Add(" without a result");
    result.detail = text.text();
  } else {
    result.verdict = Verdict::kCrash;
    result.detail = "exited with status " + std::to_string(code) + " without a result";
  }
}

}  // namespace

void ServeCheckChild() {
  gServes = true;
  char request[8192];
  const DWORD n = GetEnvironmentVariableA(kRequestVariable, request, sizeof(request));
  if (n == 0 || n >= sizeof(request)) return;
  SetEnvironmentVariableA(kRequestVariable, nullptr);
  // pipe|board|check|module; the module's path may hold '|' itself.
  const std::string text(request, n);
  const std::size_t a = text.find('|');
  const std::size_t b = text.find('|', a + 1);
  const std::size_t c = text.find('|', b + 1);
  if (a == std::string::npos || b == std::string::npos || c == std::string::npos) return;
  gResult = reinterpret_cast<HANDLE>(std::strtoull(text.substr(0, a).c_str(), nullptr, 10));
  const auto board =
      reinterpret_cast<HANDLE>(std::strtoull(text.substr(a + 1, b - a - 1).c_str(), nullptr, 10));
  void* view = MapViewOfFile(board, FILE_MAP_WRITE, 0, 0, 0);
  UseCallBoard(static_cast<CallBoard*>(view));
  const std::string name = text.substr(b + 1, c - b - 1);
  RunChild(FindCheck(name), name, text.substr(c + 1));
}

CheckResult RunIsolated(const Check& check, const std::string& modulePath, int timeoutSeconds) {
  CheckResult result;
  result.name = check.name;
  if (!gServes) {
    result.detail =
        "internal error: this program does not serve the children RunIsolated starts "
        "(it must call ServeCheckChild at its start)";
    return result;
  }
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 1 << 16)) {
    result.detail = "cannot make a pipe: Windows error " + std::to_string(GetLastError());
    return result;
  }
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  SharedBoard board;
  HANDLE job = KillOnCloseJob();
  const auto start = std::chrono::steady_clock::now();
  PROCESS_INFORMATION info{};
  const bool started =
      StartChild(check, modulePath, writeEnd, board.mapping(), job, info, result.detail);
  CloseHandle(writeEnd);
  if (!started) {
    CloseHandle(readEnd);
    if (job != nullptr) CloseHandle(job);
    return result;
  }
  std::string record;
  const bool inTime =
      ReadRecord(readEnd, info.hProcess, static_cast<DWORD>(timeoutSeconds) * 1000, record);
  if (!inTime) {
    TerminateProcess(info.hProcess, kReportedExit);
    WaitForSingleObject(info.hProcess, INFINITE);
  }
  DWORD code = 0;
  GetExitCodeProcess(info.hProcess, &code);
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  CloseHandle(readEnd);
  if (job != nullptr) CloseHandle(job);
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!inTime) {
    result.verdict = Verdict::kTimeout;
    result.detail = HangReportOf(board.get(), timeoutSeconds);
    return result;
  }
  Judge(code, record, result);
  return result;
}

}  // namespace qhost::validate

#endif  // _WIN32
