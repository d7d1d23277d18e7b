// The validator's checks, run by CTest: every check must pass on the built
// module and on the small test effect, and each broken build of the test
// effect must fail the check that covers its fault.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "Check.h"
#include "ModuleFixture.h"
#include "host/validate/Reference.h"

namespace {

namespace v = qhost::validate;

// Both parameterized suites take their parameters from here, so a check added to AllChecks() runs
// on the built module and on the good fixture with no edit in this file. The broken-build rows
// further down are written by hand and don't grow with it.
std::vector<std::string> CheckNames() {
  std::vector<std::string> names;
  for (const v::Check& check : v::AllChecks()) names.push_back(check.name);
  return names;
}

// GoogleTest accepts only letters, digits and underscores in a parameter's name, so
// "sample-formats" becomes "sample_formats" and the full name reads
// Validate/BuiltModule.PassesCheck/sample_formats. The names must also be unique within a suite:
// two checks that differ only in '-' against '_' would collide here. GetParam() still returns the
// original spelling, which FindCheck needs.
std::string TestName(const testing::TestParamInfo<std::string>& info) {
  std::string name = info.param;
  for (char& c : name) {
    if (c == '-') c = '_';
  }
  return name;
}

// The result of FindCheck is dereferenced at once, so the name must be one that it finds.
// EXPECT_EQ records a failure without stopping, which lets callers loop over many pairs, and the
// message names check and module because those loops set no trace of their own.
void ExpectPass(const std::string& module, const std::string& check) {
  const v::CheckResult r = v::RunIsolated(*v::FindCheck(check), module);
  EXPECT_EQ(r.verdict, v::Verdict::kPass)
      << check << " on " << module << ": " << v::VerdictName(r.verdict) << ": " << r.detail;
}

// Empty because a test needs nothing but its parameter. Having a class apart from GoodFixture
// gives each module its own suite in the test report.
class BuiltModule : public testing::TestWithParam<std::string> {};

TEST_P(BuiltModule, PassesCheck) {
  ExpectPass(qtest::ModulePath(), GetParam());
}
INSTANTIATE_TEST_SUITE_P(Validate, BuiltModule, testing::ValuesIn(CheckNames()), TestName);

// The test effect implements the whole interface: every check accepts it,
// which shows that the checks ask for the documented behaviour and nothing
// else.
class GoodFixture : public testing::TestWithParam<std::string> {};

TEST_P(GoodFixture, PassesCheck) {
  ExpectPass(QHOST_FIXTURE_GOOD, GetParam());
}
INSTANTIATE_TEST_SUITE_P(Validate, GoodFixture, testing::ValuesIn(CheckNames()), TestName);

// One row pairs a broken build with a check that must notice it. A module may have several rows,
// as QHOST_FIXTURE_WRITE_PAST does for two checks.
struct Fault {
  const char* module;
  const char* check;
  v::Verdict verdict;
  // Text that must occur somewhere in the result's detail, matched exactly and with case.
  // Rewording a check's message means changing the row here as well.
  const char* fragment;
};

TEST(BrokenFixtures, EachFailsTheCheckForItsFault) {
  // Not const, because one more row may be appended below.
  std::vector<Fault> faults = {
    {QHOST_FIXTURE_WRITE_PAST, "sample-formats", v::Verdict::kFail, "wrote past the count"},
    {QHOST_FIXTURE_WRITE_PAST, "block-sizes", v::Verdict::kFail, "wrote past the count"},
    {QHOST_FIXTURE_UNWRITTEN, "sample-formats", v::Verdict::kFail, "left unwritten"},
    {QHOST_FIXTURE_NOTICE_ORDER, "property-notices", v::Verdict::kFail, "expected notices [3, 2]"},
#if !defined(_WIN32)
    // Without a child process to crash in, the crash would end this test.
    {QHOST_FIXTURE_CRASH, "extreme-inputs", v::Verdict::kCrash, ""},
#endif
    {QHOST_FIXTURE_ARGUMENT_ORDER, "render-argument", v::Verdict::kFail,
     "the argument is evaluated otherwise"},
    {QHOST_FIXTURE_UNSIGNED_TIME, "render-argument", v::Verdict::kFail, "counter 2147483600"},
    {QHOST_FIXTURE_INPUT_COUNT, "sample-counter", v::Verdict::kFail, "input records' count"},
    {QHOST_FIXTURE_INT32_UNSATURATED, "sample-stores", v::Verdict::kFail,
     "int32, sine exactly 1 and -1"},
    {QHOST_FIXTURE_INT16_SATURATE, "sample-stores", v::Verdict::kFail,
     "int16, sine exactly 1 and -1"},
    {QHOST_FIXTURE_NULL_OUT_STILL, "sample-counter", v::Verdict::kFail,
     "null output data, count 1: the count is added"},
    {QHOST_FIXTURE_UNKNOWN_ADVANCES, "sample-counter", v::Verdict::kFail,
     "(no format bit), count 1: nothing is added"},
    {QHOST_FIXTURE_SILENT_STILL, "sample-counter", v::Verdict::kFail,
     "mute, count 1: the count is added"},
    {QHOST_FIXTURE_RESET_UNMUTES, "reset", v::Verdict::kFail, "Reset changed Mute from 1 to 0"},
    {QHOST_FIXTURE_PITCH_LIMIT_FIRST, "property-notices", v::Verdict::kFail,
     "with octave 9 stored (compared before limiting)"},
    {QHOST_FIXTURE_RATE_NONPOSITIVE_IGNORED, "sample-rate", v::Verdict::kFail,
     "SampleRateChanged(0, 1): the block must return 1 and be silent"},
    {QHOST_FIXTURE_RATE_ANY_FLAG, "sample-rate", v::Verdict::kFail,
     "SampleRateChanged(22050, 2), which applies only with a flag of 1"},
  };
  // Where sine accuracy is judged to 1 ULP, the reference alone also tells
  // an argument evaluated in another order, in every format.
  if (!v::kRelaxedSineAccuracy) {
    // With relaxed accuracy this row is left out, and the "render-argument" row above still covers
    // the same module.
    faults.push_back(
        {QHOST_FIXTURE_ARGUMENT_ORDER, "render-formula", v::Verdict::kFail, ", argument "});
  }
  for (const Fault& f : faults) {
    SCOPED_TRACE(std::string(f.module) + " / " + f.check);
    const v::CheckResult r = v::RunIsolated(*v::FindCheck(f.check), f.module);
    // The verdict alone would also accept a check that failed for some other reason; the fragment
    // ties the failure to the intended fault.
    EXPECT_EQ(r.verdict, f.verdict) << v::VerdictName(r.verdict) << ": " << r.detail;
    EXPECT_NE(r.detail.find(f.fragment), std::string::npos) << r.detail;
  }
}

// Guards against a broken build that fails everywhere, which would make the test above prove
// little. The 16 modules and 4 checks give 64 runs. The crashing build is listed on Windows too,
// so these four checks must not reach its crash.
TEST(BrokenFixtures, ChecksUnrelatedToTheFaultStillPass) {
  for (const char* module :
       {QHOST_FIXTURE_WRITE_PAST, QHOST_FIXTURE_UNWRITTEN, QHOST_FIXTURE_NOTICE_ORDER,
        QHOST_FIXTURE_CRASH, QHOST_FIXTURE_ARGUMENT_ORDER, QHOST_FIXTURE_UNSIGNED_TIME,
        QHOST_FIXTURE_INPUT_COUNT, QHOST_FIXTURE_INT32_UNSATURATED, QHOST_FIXTURE_INT16_SATURATE,
        QHOST_FIXTURE_NULL_OUT_STILL, QHOST_FIXTURE_UNKNOWN_ADVANCES, QHOST_FIXTURE_SILENT_STILL,
        QHOST_FIXTURE_RESET_UNMUTES, QHOST_FIXTURE_PITCH_LIMIT_FIRST,
        QHOST_FIXTURE_RATE_NONPOSITIVE_IGNORED, QHOST_FIXTURE_RATE_ANY_FLAG}) {
    for (const char* check : {"exports", "registration", "pins", "unknown-properties"}) {
      ExpectPass(module, check);
    }
  }
}

// ---- The runner -------------------------------------------------------------

#if !defined(_WIN32)
// Only a forked child can crash or hang without taking the test with it.
TEST(Runner, ReportsFailureCrashAndTimeoutOfAChild) {
  const v::Check failing{"failing", "", [](v::CheckContext& ctx) { ctx.Fail("case 3 is wrong"); }};
  const v::Check crashing{"crashing", "", [](v::CheckContext&) { std::raise(SIGSEGV); }};
  // Never returns, so only the runner's time limit can end it.
  const v::Check hanging{"hanging", "", [](v::CheckContext&) {
                           for (;;) std::this_thread::sleep_for(std::chrono::milliseconds(50));
                         }};
  // Used twice below, with a real path and with one that doesn't exist, so that the path alone
  // decides between kPass and kError.
  const v::Check passing{"passing", "", [](v::CheckContext& ctx) { ctx.module(); }};

  const auto failed = v::RunIsolated(failing, qtest::ModulePath());
  EXPECT_EQ(failed.verdict, v::Verdict::kFail);
  EXPECT_EQ(failed.detail, "case 3 is wrong");
  EXPECT_EQ(v::RunIsolated(crashing, qtest::ModulePath()).verdict, v::Verdict::kCrash);
  // The explicit limit of 1 replaces the default, which keeps this deliberate hang short.
  EXPECT_EQ(v::RunIsolated(hanging, qtest::ModulePath(), 1).verdict, v::Verdict::kTimeout);
  EXPECT_EQ(v::RunIsolated(passing, qtest::ModulePath()).verdict, v::Verdict::kPass);
  const auto missing = v::RunIsolated(passing, "/nonexistent/Module.so");
  EXPECT_EQ(missing.verdict, v::Verdict::kError);
  EXPECT_NE(missing.detail.find("/nonexistent/Module.so"), std::string::npos);
}

#endif

// Works on made-up results and starts no child, so it runs on Windows too. The search for
// "beta-check  CRASH" pins the layout: two spaces separate the longer of the two names from its
// verdict.
TEST(Runner, TableNamesEveryCheckAndItsFirstFailure) {
  const std::string table = v::FormatResults(
      {{"alpha", v::Verdict::kPass, "", 0.5}, {"beta-check", v::Verdict::kCrash, "signal 11", 1}});
  EXPECT_NE(table.find("alpha"), std::string::npos);
  EXPECT_NE(table.find("beta-check  CRASH"), std::string::npos) << table;
  EXPECT_NE(table.find("signal 11"), std::string::npos);
}

}  // namespace
