// The validator's checks, run by CTest: every check must pass on the built
// module and on the small test effect, and each broken build of the test
// effect must fail the check that covers its fault.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <csignal>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "host/reference/Oscillator.h"
#include "host/reference/SampleConversions.h"
#include "host/validate/Check.h"
#include "host/validate/FpState.h"
#include "host/validate/VectorState.h"
#include "tests/support/ModuleFixture.h"

namespace {

namespace v = qhost::validate;
namespace ref = qhost::reference;

std::vector<std::string> CheckNames() {
  std::vector<std::string> names;
  for (const v::Check& check : v::AllChecks()) names.push_back(check.name);
  return names;
}

std::string TestName(const testing::TestParamInfo<std::string>& info) {
  std::string name = info.param;
  for (char& c : name) {
    if (c == '-') c = '_';
  }
  return name;
}

void ExpectPass(const std::string& module, const std::string& check) {
  const v::CheckResult r = v::RunIsolated(*v::FindCheck(check), module);
  EXPECT_EQ(r.verdict, v::Verdict::kPass)
      << check << " on " << module << ": " << v::VerdictName(r.verdict) << ": " << r.detail;
}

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

struct Fault {
  const char* module;
  const char* check;
  v::Verdict verdict;
  const char* fragment;
};

TEST(BrokenFixtures, EachFailsTheCheckForItsFault) {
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
  // Judged to 1 ULP, the reference alone also tells an argument evaluated
  // in another order, in every format.
  faults.push_back(
      {QHOST_FIXTURE_ARGUMENT_ORDER, "render-formula", v::Verdict::kFail, ", argument "});
#if defined(QHOST_FIXTURE_DIRTY_UPPER)
  if (v::UpperHalvesVisible()) {
    faults.push_back({QHOST_FIXTURE_DIRTY_UPPER, "vector-state", v::Verdict::kFail,
                      "Process (int16, 1 samples, phases within 3) returned with the AVX "
                      "registers' upper halves in use"});
  }
#endif
#if defined(QHOST_FIXTURE_RUNTIME_SINE)
  // MinGW's runtime sine misses the 1-ULP bound, and the validator says so.
  faults.push_back(
      {QHOST_FIXTURE_RUNTIME_SINE, "render-formula", v::Verdict::kFail, ", argument "});
#endif
  // The floating-point environment: the host's state left behind, results
  // that follow the host's rounding, a trap, the x87 unit's precision.
  faults.push_back({QHOST_FIXTURE_FTZ_LEAK, "fp-environment", v::Verdict::kFail,
                    "LoadEffect returns with MXCSR 0x9fc0 (flush-to-zero, denormals-are-zero)"});
  faults.push_back({QHOST_FIXTURE_HOST_ROUNDING, "fp-environment", v::Verdict::kFail,
                    "round down: note position after SetProperty(2, "});
#if defined(QHOST_FIXTURE_FP_TRAP) && !defined(_WIN32)
  // Without a child process to trap in, the trap would end this test.
  faults.push_back({QHOST_FIXTURE_FP_TRAP, "fp-environment", v::Verdict::kFail,
                    "invalid, divide-by-zero and overflow unmasked: Process (float32, extreme "
                    "inputs, counter 720) trapped (SIGFPE)"});
#endif
#if defined(QHOST_FIXTURE_RUNTIME_POW)
  faults.push_back({QHOST_FIXTURE_RUNTIME_POW, "fp-environment", v::Verdict::kFail,
                    "x87 at 24-bit precision: note position after SetProperty(2, "});
#endif
  for (const Fault& f : faults) {
    SCOPED_TRACE(std::string(f.module) + " / " + f.check);
    const v::CheckResult r = v::RunIsolated(*v::FindCheck(f.check), f.module);
    EXPECT_EQ(r.verdict, f.verdict) << v::VerdictName(r.verdict) << ": " << r.detail;
    EXPECT_NE(r.detail.find(f.fragment), std::string::npos) << r.detail;
  }
}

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

TEST(BrokenFixtures, FloatingPointFaultsPassTheOtherChecks) {
  std::vector<const char*> modules = {QHOST_FIXTURE_FTZ_LEAK, QHOST_FIXTURE_HOST_ROUNDING};
#if defined(QHOST_FIXTURE_FP_TRAP)
  modules.push_back(QHOST_FIXTURE_FP_TRAP);
#endif
#if defined(QHOST_FIXTURE_RUNTIME_POW)
  modules.push_back(QHOST_FIXTURE_RUNTIME_POW);
#endif
  for (const char* module : modules) {
    for (const char* check : {"exports", "registration", "pins", "unknown-properties"}) {
      ExpectPass(module, check);
    }
  }
}

// The state is set and read back as it is; an x87 exception raised with its
// mask clear is seen pending (the next waiting x87 instruction would trap
// on it), and setting a state clears it without a trap.
TEST(FpState, SetsReadsAndSeesAPendingX87Exception) {
  if (!v::HasFpState()) GTEST_SKIP() << "no x86 floating-point state";
  const v::FpState before = v::ReadFpState();
  const v::FpState flushing = {v::kDefaultMxcsr | v::kMxcsrFtz | v::kMxcsrDaz | 0x6000, 0x027F};
  v::WriteFpState(flushing);
  EXPECT_EQ(v::ReadFpState(), flushing);
  EXPECT_EQ(v::PendingX87Exceptions(), 0);
#if defined(__GNUC__) && (defined(__i386__) || defined(__x86_64__))
  v::WriteFpState({v::kDefaultMxcsr, 0x037E});              // x87 invalid unmasked
  __asm__ volatile("fldz\n\tfldz\n\tfdivrp" ::: "memory");  // 0/0: invalid, pending
  EXPECT_EQ(v::PendingX87Exceptions(), 0x0001);
  __asm__ volatile("fninit" ::: "memory");  // no-wait: the stack and the flag go
#endif
  v::WriteFpState(before);
  EXPECT_EQ(v::ReadFpState(), before);
  EXPECT_EQ(v::DescribeMxcsr(0x3FA1), "0x3fa1 (round down, flags invalid, inexact)");
  EXPECT_EQ(v::DescribeX87Control(0x027E), "0x027e (53-bit precision, exceptions unmasked)");
  EXPECT_EQ(v::DescribeX87Exceptions(0x0005), "invalid, divide-by-zero");
}

TEST(VectorState, SeesAnUpperHalfLeftInUseAndItsClearing) {
  if (!v::UpperHalvesVisible()) GTEST_SKIP() << "no AVX on this machine";
  v::ClearUpperHalves();
  EXPECT_FALSE(v::UpperHalvesInUse());
  v::DirtyUpperHalves();
  EXPECT_TRUE(v::UpperHalvesInUse());
  v::ClearUpperHalves();
  EXPECT_FALSE(v::UpperHalvesInUse());
}

// ---- The judgement of samples ----------------------------------------------

TEST(Judgement, StoredValueTruncatesSaturatesAndWraps) {
  using F = qhost::reference::SampleFormat;
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  struct Case {
    F format;
    double product, stored;
  };
  const Case cases[] = {
      {F::kInt32, -7.9, -7},
      {F::kInt32, 2147483647.9, 2147483647},
      {F::kInt32, 2147483648.0, 2147483647},
      {F::kInt32, 1e300, 2147483647},
      {F::kInt32, -2147483648.9, -2147483648.0},
      {F::kInt32, -2147483649.0, -2147483648.0},
      {F::kInt32, kNaN, 0},
      {F::kInt32, -kInf, -2147483648.0},
      {F::kInt16, 32767.9, 32767},
      {F::kInt16, 32768.0, -32768},
      {F::kInt16, -32769.5, 32767},
      {F::kInt16, 65541.5, 5},
      {F::kInt16, 2147483648.0, -1},  // the low 16 bits of INT32_MAX
      {F::kInt16, kNaN, 0},
      {F::kFloat32, 1 + 0x1p-30, 1},
      {F::kFloat32, FLT_MAX * (1 + 0x1p-25), FLT_MAX},
      {F::kFloat32, -3.5e38, -kInf},
      {F::kFloat64, 0.1, 0.1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ref::StoredValue(c.format, c.product), c.stored)
        << ref::Info(c.format).name << " " << c.product;
  }
  EXPECT_TRUE(std::isnan(ref::StoredValue(F::kFloat32, kNaN)));
}

TEST(Judgement, SampleAcceptableTakesTheImagesOfTheAcceptableSines) {
  using F = qhost::reference::SampleFormat;
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  const double threeHalfPi = 4.71238898038469;  // sin is -1 rounded
  // Whatever the tolerance, a sine near -1 times INT32_MIN saturates.
  EXPECT_TRUE(ref::SampleAcceptable(F::kInt32, 2147483647, threeHalfPi, -2147483648.0));
  EXPECT_FALSE(ref::SampleAcceptable(F::kInt32, -2147483648.0, threeHalfPi, -2147483648.0));
  EXPECT_TRUE(ref::SampleAcceptable(F::kInt16, -32768, threeHalfPi, -32768));
  EXPECT_FALSE(ref::SampleAcceptable(F::kInt16, 32766, threeHalfPi, -32768));
  // No sine for a NaN argument: NaN, or 0 in the integer formats.
  EXPECT_TRUE(ref::SampleAcceptable(F::kFloat64, kNaN, kNaN, 1));
  EXPECT_FALSE(ref::SampleAcceptable(F::kFloat64, 0, kNaN, 1));
  EXPECT_TRUE(ref::SampleAcceptable(F::kInt32, 0, kNaN, 1000));
  EXPECT_FALSE(ref::SampleAcceptable(F::kInt32, -2147483648.0, kNaN, 1000));
  // Beyond the reference's reach, any value a sine can take.
  EXPECT_TRUE(ref::SampleAcceptable(F::kFloat64, 0.5, 1e300, 1));
  EXPECT_FALSE(ref::SampleAcceptable(F::kFloat64, 1.5, 1e300, 1));
  EXPECT_TRUE(ref::SampleAcceptable(F::kInt16, -20000, 1e300, 32767));
  EXPECT_FALSE(ref::SampleAcceptable(F::kInt16, 32767, 1e300, 1000));
  // Strictly: float64 at amplitude 1 is the sine itself, so the accepted
  // samples are the 1-ULP range, no more. Around -1 that range includes
  // -1 + 2^-53, whose product with -32768 truncates to 32767.
  for (double x : {threeHalfPi, 1.0, 1e-5, 12345.678, -3e14}) {
    const auto range = ref::SinesWithinOneUlp(x);
    ASSERT_TRUE(range.has_value());
    EXPECT_TRUE(ref::SampleAcceptable(F::kFloat64, range->lo, x, 1)) << x;
    EXPECT_TRUE(ref::SampleAcceptable(F::kFloat64, range->hi, x, 1)) << x;
    EXPECT_FALSE(ref::SampleAcceptable(F::kFloat64, std::nextafter(range->lo, -2.0), x, 1)) << x;
    EXPECT_FALSE(ref::SampleAcceptable(F::kFloat64, std::nextafter(range->hi, 2.0), x, 1)) << x;
  }
  EXPECT_TRUE(ref::SampleAcceptable(F::kInt16, 32767, threeHalfPi, -32768));
}

// ---- The runner -------------------------------------------------------------

#if !defined(_WIN32)
// Only a forked child can crash or hang without taking the test with it.
TEST(Runner, ReportsFailureCrashAndTimeoutOfAChild) {
  const v::Check failing{"failing", "", [](v::CheckContext& ctx) { ctx.Fail("case 3 is wrong"); }};
  const v::Check crashing{"crashing", "", [](v::CheckContext&) { std::raise(SIGSEGV); }};
  const v::Check hanging{"hanging", "", [](v::CheckContext&) {
                           for (;;) std::this_thread::sleep_for(std::chrono::milliseconds(50));
                         }};
  const v::Check passing{"passing", "", [](v::CheckContext& ctx) { ctx.module(); }};

  const auto failed = v::RunIsolated(failing, qtest::ModulePath());
  EXPECT_EQ(failed.verdict, v::Verdict::kFail);
  EXPECT_EQ(failed.detail, "case 3 is wrong");
  EXPECT_EQ(v::RunIsolated(crashing, qtest::ModulePath()).verdict, v::Verdict::kCrash);
  EXPECT_EQ(v::RunIsolated(hanging, qtest::ModulePath(), 1).verdict, v::Verdict::kTimeout);
  EXPECT_EQ(v::RunIsolated(passing, qtest::ModulePath()).verdict, v::Verdict::kPass);
  const auto missing = v::RunIsolated(passing, "/nonexistent/Module.so");
  EXPECT_EQ(missing.verdict, v::Verdict::kError);
  EXPECT_NE(missing.detail.find("/nonexistent/Module.so"), std::string::npos);
}

#endif

TEST(Runner, TableNamesEveryCheckAndItsFirstFailure) {
  const std::string table = v::FormatResults(
      {{"alpha", v::Verdict::kPass, "", 0.5}, {"beta-check", v::Verdict::kCrash, "signal 11", 1}});
  EXPECT_NE(table.find("alpha"), std::string::npos);
  EXPECT_NE(table.find("beta-check  CRASH"), std::string::npos) << table;
  EXPECT_NE(table.find("signal 11"), std::string::npos);
}

}  // namespace
