// Running a check in this process: its body once with every guarded area's
// inaccessible page after its end, once with it before its start, under
// the watch of the calls. RunnerPosix.cpp and RunnerWindows.cpp run one in
// a child process.
#include <chrono>
#include <cstring>
#include <exception>

#include "host/validate/AllocationWatch.h"
#include "host/validate/Check.h"
#include "host/validate/EntryWatch.h"
#include "host/validate/GuardedBytes.h"

namespace qhost::validate {

// Runs a check's body under an EntryWatch and turns its return or exception into a CheckResult.
// RunInProcess makes up to two passes, each with a new CheckContext that loads the module when
// first asked for it. FindCheck gives a child process its check by name, and ResultRecord and
// ReadResultRecord carry the outcome back to the parent as one string. The guard side is shared by
// the whole process, so it is set before a pass and put back afterwards.
CheckContext::CheckContext(std::string modulePath) : path_(std::move(modulePath)) {}

const Module& CheckContext::module() {
  // Loading waits for the first call, so a load error is thrown inside the check's body, where
  // RunPass turns it into an ERROR verdict. If the constructor throws, module_ stays empty.
  if (!module_) {
    module_ = std::make_unique<Module>(path_);
    WatchAllocationsOf(*module_);
  }
  return *module_;
}

std::unique_ptr<Effect> CheckContext::NewEffect(HostRecorder& recorder, int32_t hostParam,
                                                const std::string& nullMessage) {
  // Outside the try on purpose of the verdict: a module that does not load stays a ModuleError,
  // while an effect that cannot be made becomes a failure of the check.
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
  // The verdict is the index, so a new Verdict value needs its name at the same position.
  return kNames[static_cast<int>(verdict)];
}

namespace {

std::vector<Check>& ExtraChecks() {
  // Built on first use, so registering works during static initialization too. Adding a check may
  // move the others, which ends the validity of pointers FindCheck gave out to them.
  static std::vector<Check> checks;
  return checks;
}

/// One run of `check`'s body, its areas guarded on `side`.
CheckResult RunPass(const Check& check, const std::string& modulePath, GuardSide side) {
  CheckResult result;
  result.name = check.name;
  SetGuardSide(side);
  // Declared before the context and so destroyed after it: the watch is still there while the
  // context is torn down.
  EntryWatch watch;
  CheckContext context(modulePath);
  try {
    check.body(context);
    watch.RaisePending();
    result.verdict = Verdict::kPass;
  } catch (const CheckFailure& failure) {
    // A rule the watch saw broken came before the failure, if it waits.
    const std::string broken = watch.TakePending();
    result.verdict = Verdict::kFail;
    result.detail = broken.empty() ? failure.what() : broken;
  } catch (const ModuleError& error) {
    result.verdict = Verdict::kError;
    result.detail = error.what();
  } catch (const std::exception& error) {
    result.verdict = Verdict::kError;
    result.detail = std::string("host error: ") + error.what();
  }
  // Broken in a destructor at the check's end.
  if (result.verdict == Verdict::kPass) {
    const std::string broken = watch.TakePending();
    if (!broken.empty()) result = {check.name, Verdict::kFail, broken, 0, {}};
  }
  // Set last, because the assignment above replaces the whole result, notes included.
  result.notes = context.notes();
  return result;
}

}  // namespace

const Check& LoadCheck() {
  static const Check check{"load", "the module file loads and has its three exports",
                           [](CheckContext& ctx) { ctx.module(); }};
  return check;
}

void RegisterCheck(Check check) {
  ExtraChecks().push_back(std::move(check));
}

// The first match wins, so a registered check that shares a name with one in AllChecks is not
// reached. An unknown name gives null.
const Check* FindCheck(const std::string& name) {
  for (const Check& check : AllChecks()) {
    if (check.name == name) return &check;
  }
  for (const Check& check : ExtraChecks()) {
    if (check.name == name) return &check;
  }
  return name == LoadCheck().name ? &LoadCheck() : nullptr;
}

CheckResult RunInProcess(const Check& check, const std::string& modulePath) {
  const auto start = std::chrono::steady_clock::now();
  CheckResult result = RunPass(check, modulePath, GuardSide::kAfterEnd);
  if (result.verdict == Verdict::kPass) {
    // The first pass's notes: the second repeats its measures.
    const std::string notes = result.notes;
    // Runs only after a pass, so a first failure is reported as it stands.
    result = RunPass(check, modulePath, GuardSide::kBeforeStart);
    if (result.verdict != Verdict::kPass) {
      result.detail += " (second pass: the guard pages before the areas)";
    } else {
      result.notes = notes;
    }
  }
  SetGuardSide(GuardSide::kAfterEnd);
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return result;
}

std::string ResultRecord(const CheckResult& result) {
  // The verdict is one raw byte, and a zero byte parts the detail from the notes, so the detail
  // must not contain one. Name and time are not included.
  return std::string(1, static_cast<char>(result.verdict)) + result.detail + '\0' + result.notes;
}

void ReadResultRecord(const std::string& record, CheckResult& result) {
  // The record must not be empty; both Judge functions test that before calling.
  result.verdict = static_cast<Verdict>(record[0]);
  // The search starts at 1 because the verdict byte may itself be zero. With detail "abc" and
  // notes "xy", end is 4. A crash report has no separator, so all of its text becomes the detail.
  const std::size_t end = record.find('\0', 1);
  result.detail = record.substr(1, end == std::string::npos ? std::string::npos : end - 1);
  result.notes = end == std::string::npos ? "" : record.substr(end + 1);
}

std::string FormatResults(const std::vector<CheckResult>& results) {
  // The minimum is the length of the heading "check".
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
    // Gives seven characters for times below 1000 seconds, the width of the column: 3.14159
    // becomes two spaces and 3.14s.
    std::snprintf(time, sizeof(time), "%6.2fs", r.seconds);
    out << pad(r.name, width) << "  " << pad(VerdictName(r.verdict), 7) << "  " << time << "  "
        << r.detail << "\n";
  }
  return out.str();
}

}  // namespace qhost::validate
