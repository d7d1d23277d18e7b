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

 private:
  std::string path_;
  std::unique_ptr<Module> module_;
};

struct Check {
  std::string name;
  std::string summary;
  std::function<void(CheckContext&)> body;
};

/// Every check, in the order they run.
const std::vector<Check>& AllChecks();
/// The check named `name`, or null.
const Check* FindCheck(const std::string& name);

enum class Verdict { kPass, kFail, kCrash, kTimeout, kError };
const char* VerdictName(Verdict verdict);

struct CheckResult {
  std::string name;
  Verdict verdict = Verdict::kError;
  std::string detail;  ///< the first failing case, or how the child ended
  double seconds = 0;
};

/// Runs `check` in this process; a crash takes the caller down with it.
CheckResult RunInProcess(const Check& check, const std::string& modulePath);

/// Runs `check` in a child process (fork/waitpid on POSIX), so that a module
/// that crashes or hangs is reported as such; in-process elsewhere.
CheckResult RunIsolated(const Check& check, const std::string& modulePath, int timeoutSeconds = 60);

/// The results as an aligned text table.
std::string FormatResults(const std::vector<CheckResult>& results);

/// Builds a message from streamable parts.
template <class... Parts>
std::string Msg(const Parts&... parts) {
  std::ostringstream out;
  out.precision(17);
  (out << ... << parts);
  return out.str();
}

}  // namespace qhost::validate
