// The conformance and robustness checks a module build is put through, and
// the runner that isolates each one in a child process.
#pragma once

#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/core/Effect.h"
#include "host/core/HostRecorder.h"
#include "host/core/Module.h"

namespace qhost::validate {

/// Thrown by CheckContext::Require for the first failing case of a check.
class CheckFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// What a check body works with: the module under test, fresh instances,
/// and the way to report its first failing case.
class CheckContext {
 public:
  explicit CheckContext(std::string modulePath);

  const Module& module();
  const std::string& modulePath() const { return path_; }

  /// A new instance on `recorder`; fails the check when LoadEffect returns
  /// null, with `nullMessage` where one is given.
  std::unique_ptr<Effect> NewEffect(HostRecorder& recorder, int32_t hostParam = 0,
                                    const std::string& nullMessage = {});

  /// Fails the check with `message` unless `condition` holds.
  void Require(bool condition, const std::string& message) {
    if (!condition) throw CheckFailure(message);
  }
  [[noreturn]] void Fail(const std::string& message) { throw CheckFailure(message); }

  /// Keeps a line of what the check measured, which `validate --verbose`
  /// shows, e.g. "stack use: Process 1.2 KB".
  void Note(const std::string& line) { notes_ += (notes_.empty() ? "" : "\n") + line; }
  const std::string& notes() const { return notes_; }

 private:
  std::string path_;
  std::string notes_;
  std::unique_ptr<Module> module_;
};

struct Check {
  std::string name;
  std::string summary;
  std::function<void(CheckContext&)> body;
};

/// Every check, in the order they run.
const std::vector<Check>& AllChecks();
/// The check named `name` among AllChecks() and the registered ones, or
/// null.
const Check* FindCheck(const std::string& name);
/// That the module file loads and has its three exports: for a program to
/// run before the checks, so that a module that does not load is one error.
/// FindCheck knows it; AllChecks() does not list it.
const Check& LoadCheck();
/// Makes `check` known to FindCheck, not to AllChecks(): for a program's
/// own tests of the runner. A program that runs it in a child process on
/// Windows registers it before ServeCheckChild.
void RegisterCheck(Check check);

enum class Verdict { kPass, kFail, kCrash, kTimeout, kError };
const char* VerdictName(Verdict verdict);

struct CheckResult {
  std::string name;
  Verdict verdict = Verdict::kError;
  std::string detail;  ///< the first failing case, or how the child ended
  double seconds = 0;
  std::string notes;  ///< what the check measured, a line each (CheckContext::Note)
};

/// Runs `check` in this process, twice: with every guarded area's
/// inaccessible page after its end, then, if that passed, before its start.
/// A crash takes the caller down with it.
CheckResult RunInProcess(const Check& check, const std::string& modulePath);

/// Runs `check` (RunInProcess) in a child process, so that a module that
/// faults, traps or hangs fails that check only, with what it was doing:
/// the call under way and what happened ("Process (float32, count -1,
/// muted): access violation reading 0x..."), or that it did not return
/// within `timeoutSeconds`. On POSIX the child is a fork; on Windows this
/// program started again, which must call ServeCheckChild at its start.
/// A check's time limit unless its caller sets one, seconds.
inline constexpr int kDefaultCheckTimeout = 60;

CheckResult RunIsolated(const Check& check, const std::string& modulePath,
                        int timeoutSeconds = kDefaultCheckTimeout);

/// Where this program was started by RunIsolated as the child that runs one
/// check (Windows), runs it, reports to the parent and ends the process;
/// otherwise returns, and marks the program as one that serves its
/// children. Call it at the start of every program that calls RunIsolated.
/// Does nothing on POSIX.
void ServeCheckChild();

/// The results as an aligned text table.
std::string FormatResults(const std::vector<CheckResult>& results);

/// A result as a child process sends it to its parent: the verdict's byte,
/// the detail, then, after a zero byte, the notes.
std::string ResultRecord(const CheckResult& result);
/// Reads a record a child sent (ResultRecord) into `result`; a report
/// from a fault handler is the verdict and the detail only.
void ReadResultRecord(const std::string& record, CheckResult& result);

/// Builds a message from streamable parts.
template <class... Parts>
std::string Msg(const Parts&... parts) {
  std::ostringstream out;
  out.precision(17);
  (out << ... << parts);
  return out.str();
}

}  // namespace qhost::validate
