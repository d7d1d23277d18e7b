// Running checks: in-process, or each in a forked child so that a module's
// crash or hang ends only the child.
#include <chrono>
#include <cstring>
#include <exception>

#include "host/validate/Check.h"

#if !defined(_WIN32)
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace qhost::validate {

CheckContext::CheckContext(std::string modulePath) : path_(std::move(modulePath)) {}

const Module& CheckContext::module() {
  if (!module_) module_ = std::make_unique<Module>(path_);
  return *module_;
}

std::unique_ptr<Effect> CheckContext::NewEffect(HostRecorder& recorder, int32_t hostParam,
                                                const std::string& nullMessage) {
  const Module& m = module();
  try {
    return std::make_unique<Effect>(m, recorder, hostParam);
  } catch (const ModuleError& error) {
    Fail(nullMessage.empty() ? error.what() : nullMessage);
  }
}

const char* VerdictName(Verdict verdict) {
  // In the order of Verdict.
  static constexpr const char* kNames[] = {"pass", "FAIL", "CRASH", "TIMEOUT", "ERROR"};
  return kNames[static_cast<int>(verdict)];
}

const Check* FindCheck(const std::string& name) {
  for (const Check& check : AllChecks()) {
    if (check.name == name) return &check;
  }
  return nullptr;
}

CheckResult RunInProcess(const Check& check, const std::string& modulePath) {
  CheckResult result;
  result.name = check.name;
  const auto start = std::chrono::steady_clock::now();
  try {
    CheckContext context(modulePath);
    check.body(context);
    result.verdict = Verdict::kPass;
  } catch (const CheckFailure& failure) {
    result.verdict = Verdict::kFail;
    result.detail = failure.what();
  } catch (const ModuleError& error) {
    result.verdict = Verdict::kError;
    result.detail = error.what();
  } catch (const std::exception& error) {
    result.verdict = Verdict::kError;
    result.detail = std::string("host error: ") + error.what();
  }
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return result;
}

#if defined(_WIN32)

CheckResult RunIsolated(const Check& check, const std::string& modulePath, int) {
  return RunInProcess(check, modulePath);
}

#else

namespace {

void WriteAll(int fd, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

CheckResult RunIsolated(const Check& check, const std::string& modulePath, int timeoutSeconds) {
  CheckResult result;
  result.name = check.name;
  int fds[2];
  if (pipe(fds) != 0) {
    result.detail = std::string("pipe: ") + std::strerror(errno);
    return result;
  }
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child < 0) {
    close(fds[0]);
    close(fds[1]);
    result.detail = std::string("fork: ") + std::strerror(errno);
    return result;
  }
  if (child == 0) {
    close(fds[0]);
    // The default action of SIGALRM ends the child: a hang becomes a
    // timeout instead of a stuck validator.
    signal(SIGALRM, SIG_DFL);
    alarm(static_cast<unsigned>(timeoutSeconds));
    const CheckResult r = RunInProcess(check, modulePath);
    WriteAll(fds[1], std::string(1, static_cast<char>(r.verdict)) + r.detail);
    close(fds[1]);
    _exit(0);
  }
  close(fds[1]);
  std::string message;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(fds[0], buffer, sizeof(buffer));
    if (n > 0) {
      message.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  close(fds[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && !message.empty()) {
    result.verdict = static_cast<Verdict>(message[0]);
    result.detail = message.substr(1);
  } else if (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM) {
    result.verdict = Verdict::kTimeout;
    result.detail = "no result after " + std::to_string(timeoutSeconds) + " s";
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
  return result;
}

#endif

std::string FormatResults(const std::vector<CheckResult>& results) {
  std::size_t width = 5;
  for (const CheckResult& r : results) width = std::max(width, r.name.size());
  std::ostringstream out;
  auto pad = [](std::string s, std::size_t w) {
    s.resize(std::max(s.size(), w), ' ');
    return s;
  };
  out << pad("check", width) << "  result   time     first failing case\n";
  out << std::string(width, '-') << "  -------  -------  ------------------\n";
  for (const CheckResult& r : results) {
    char time[32];
    std::snprintf(time, sizeof(time), "%6.2fs", r.seconds);
    out << pad(r.name, width) << "  " << pad(VerdictName(r.verdict), 7) << "  " << time << "  "
        << r.detail << "\n";
  }
  return out.str();
}

}  // namespace qhost::validate
