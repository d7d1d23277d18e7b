// The validator's checks, run by CTest: every check must pass on the built
// module and on the small test effect, and each broken build of the test
// effect must fail the check that covers its fault.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <csignal>
#include <limits>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "host/core/Effect.h"
#include "host/reference/Oscillator.h"
#include "host/reference/SampleConversions.h"
#include "host/validate/AllocationWatch.h"
#include "host/validate/Check.h"
#include "host/validate/EntryWatch.h"
#include "host/validate/FpState.h"
#include "host/validate/GuardedBytes.h"
#include "host/validate/VectorState.h"
#include "tests/support/ModuleFixture.h"

namespace {

namespace v = qhost::validate;
namespace ref = qhost::reference;

// Checks of the runner itself. They are registered, and this program
// serves the child processes RunIsolated starts on Windows, before
// GoogleTest starts: such a child is this program run again, which runs its
// one check here and ends.
const bool kRunnerChecksReady = [] {
  v::RegisterCheck({"failing", "", [](v::CheckContext& ctx) { ctx.Fail("case 3 is wrong"); }});
  v::RegisterCheck({"crashing", "", [](v::CheckContext&) { std::raise(SIGSEGV); }});
  v::RegisterCheck({"hanging", "", [](v::CheckContext&) {
                      for (;;) std::this_thread::sleep_for(std::chrono::milliseconds(50));
                    }});
  v::RegisterCheck({"passing", "", [](v::CheckContext& ctx) { ctx.module(); }});
  // One byte past a guarded area, and one before another's start.
  v::RegisterCheck({"past-the-end", "", [](v::CheckContext&) {
                      v::GuardedBytes area(40, "the test's area");
                      if (v::CurrentGuardSide() == v::GuardSide::kAfterEnd) {
                        static_cast<volatile uint8_t*>(area.data())[40] = 1;
                      }
                    }});
  v::RegisterCheck({"before-the-start", "", [](v::CheckContext&) {
                      v::GuardedBytes area(40, "the test's area");
                      if (v::CurrentGuardSide() == v::GuardSide::kBeforeStart) {
                        volatile uint8_t x = static_cast<volatile uint8_t*>(area.data())[-3];
                        (void)x;
                      }
                    }});
  v::ServeCheckChild();
  return true;
}();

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
      {QHOST_FIXTURE_NOTICE_ORDER, "property-notices", v::Verdict::kFail,
       "expected notices [3, 2]"},
      {QHOST_FIXTURE_CRASH, "extreme-inputs", v::Verdict::kCrash,
       "Process (float32, count 169): signal SIGSEGV raised"},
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
  // The runtime's x87 logarithm misrounds a cent value even at the x87
  // unit's default precision, and at others it gives other bits still.
  faults.push_back(
      {QHOST_FIXTURE_RUNTIME_POW, "fp-environment", v::Verdict::kFail, "SetProperty(2, "});
#endif
  for (const Fault& f : faults) {
    SCOPED_TRACE(std::string(f.module) + " / " + f.check);
    const v::CheckResult r = v::RunIsolated(*v::FindCheck(f.check), f.module);
    EXPECT_EQ(r.verdict, f.verdict) << v::VerdictName(r.verdict) << ": " << r.detail;
    EXPECT_NE(r.detail.find(f.fragment), std::string::npos) << r.detail;
  }
}

// The faults of memory and of the real-time rules: each fails its check
// with a message that names the call and what it did.
TEST(BrokenFixtures, MemoryAndRealTimeFaultsFailNamingTheCall) {
  struct Case {
    const char* module;
    const char* check;
    v::Verdict verdict;
    std::vector<std::string> fragments;
  };
  const Case cases[] = {
      {QHOST_FIXTURE_INPUT_OVERREAD,
       "block-sizes",
       v::Verdict::kCrash,
       {"Process (int16, count 1): access violation reading 0x",
        ", past the end of the phase input's samples (2 bytes): at offset 2"}},
      {QHOST_FIXTURE_INPUT_UNDERREAD,
       "render-formula",
       v::Verdict::kCrash,
       {"Process (float64, count 4): access violation reading 0x",
        ", before the start of the ampl input's samples (32 bytes): at offset -8"}},
      {QHOST_FIXTURE_SETPROPERTY_OVERREAD,
       "property-values",
       v::Verdict::kCrash,
       {"SetProperty (Frequency, ", "): access violation reading 0x",
        ", past the end of SetProperty's value of the frequency (8 bytes): at offset "}},
      {QHOST_FIXTURE_NAME_PAST, "name", v::Verdict::kFail, {"GetName wrote byte 12 beyond 12"}},
      {QHOST_FIXTURE_RECORD_WRITE,
       "sample-formats",
       v::Verdict::kFail,
       {"Process changed a BufferRecord, which is the host's"}},
      {QHOST_FIXTURE_PROCESS_ALLOCATES,
       "realtime",
       v::Verdict::kFail,
       {"Process (int16, count 0) called the allocator: ", "must not allocate"}},
      {QHOST_FIXTURE_PROCESS_CALLS_HOST,
       "realtime",
       v::Verdict::kFail,
       {"Process (int16, count 0) called the host with message 11 (1, 1)",
        "must not call the host"}},
      {QHOST_FIXTURE_UNDESCRIBED_MESSAGE,
       "host-messages",
       v::Verdict::kFail,
       {"SetProperty (Frequency, 1000) sent message 11 (1, 1); SetProperty of Frequency sends "
        "only message 29"}},
      {QHOST_FIXTURE_DESTROY_KEEPS,
       "memory-balance",
       v::Verdict::kFail,
       {"200 lives ended by UnLoadEffect left 200 more of the module's blocks in use (",
        " bytes a life)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.module) + " / " + c.check);
    const v::CheckResult r = v::RunIsolated(*v::FindCheck(c.check), c.module);
    EXPECT_EQ(r.verdict, c.verdict) << v::VerdictName(r.verdict) << ": " << r.detail;
    for (const std::string& fragment : c.fragments) {
      EXPECT_NE(r.detail.find(fragment), std::string::npos) << r.detail;
    }
  }
  // The watch holds every check to the rules, not only its own.
  const v::CheckResult r =
      v::RunIsolated(*v::FindCheck("sample-formats"), QHOST_FIXTURE_PROCESS_ALLOCATES);
  EXPECT_EQ(r.verdict, v::Verdict::kFail) << r.detail;
  EXPECT_NE(r.detail.find("called the allocator"), std::string::npos) << r.detail;
}

TEST(BrokenFixtures, AHangNamesTheCallThatDoesNotReturn) {
  const v::CheckResult r = v::RunIsolated(*v::FindCheck("extreme-inputs"), QHOST_FIXTURE_HANG, 2);
  EXPECT_EQ(r.verdict, v::Verdict::kTimeout) << r.detail;
  EXPECT_NE(r.detail.find("no return from Process (float32, count 169) after 2 s"),
            std::string::npos)
      << r.detail;
}

TEST(BrokenFixtures, ChecksUnrelatedToTheFaultStillPass) {
  for (const char* module :
       {QHOST_FIXTURE_WRITE_PAST, QHOST_FIXTURE_UNWRITTEN, QHOST_FIXTURE_NOTICE_ORDER,
        QHOST_FIXTURE_CRASH, QHOST_FIXTURE_ARGUMENT_ORDER, QHOST_FIXTURE_UNSIGNED_TIME,
        QHOST_FIXTURE_INPUT_COUNT, QHOST_FIXTURE_INT32_UNSATURATED, QHOST_FIXTURE_INT16_SATURATE,
        QHOST_FIXTURE_NULL_OUT_STILL, QHOST_FIXTURE_UNKNOWN_ADVANCES, QHOST_FIXTURE_SILENT_STILL,
        QHOST_FIXTURE_RESET_UNMUTES, QHOST_FIXTURE_PITCH_LIMIT_FIRST,
        QHOST_FIXTURE_RATE_NONPOSITIVE_IGNORED, QHOST_FIXTURE_RATE_ANY_FLAG,
        // Faults of memory, isolation and the real-time rules. (Not the
        // undescribed message: every check that sets a frequency sees it,
        // as the watch holds every call to the rules.)
        QHOST_FIXTURE_INPUT_OVERREAD, QHOST_FIXTURE_INPUT_UNDERREAD,
        QHOST_FIXTURE_PROCESS_ALLOCATES, QHOST_FIXTURE_PROCESS_CALLS_HOST,
        QHOST_FIXTURE_DESTROY_KEEPS, QHOST_FIXTURE_HANG}) {
    for (const char* check : {"exports", "registration", "pins", "unknown-properties"}) {
      ExpectPass(module, check);
    }
  }
}

// ---- Behaviours between entries, shared buffers and the exact pitch ---------

struct BehaviourFault {
  const char* name;  ///< the test's
  const char* module;
  std::vector<const char*> checks;  ///< every check it fails, the first one named
  v::Verdict verdict;
  const char* fragment;  ///< in the first check's detail
};

std::vector<BehaviourFault> BehaviourFaultList(){
    std::vector<BehaviourFault> faults = {
        {"frequency_at_reset",
         QHOST_FIXTURE_FREQUENCY_AT_RESET,
         {"pitch-change"},
         v::Verdict::kFail,
         "int16 from counter 0, Frequency 1000 Hz set without Reset (1000 Hz), then a block of 1: "
         "sample 0"},
        {"header_flag_mute",
         QHOST_FIXTURE_HEADER_FLAG_MUTE,
         {"header-kept"},
         v::Verdict::kFail,
         "after SetProperty(1, 1): the header flag"},
        {"notice_pointer",
         QHOST_FIXTURE_NOTICE_POINTER,
         {"notice-arguments"},
         v::Verdict::kFail,
         "Mute 1: notice 29(1) carries"},
        {"mute_int32_ignored",
         QHOST_FIXTURE_MUTE_INT32_IGNORED,
         {"mute-formats"},
         v::Verdict::kFail,
         "int32 (flags 0x4), phase 1 and 2, ampl +-1000, Mute 1: output byte 0"},
        {"overlap_order",
         QHOST_FIXTURE_OVERLAP_ORDER,
         {"overlapping-output"},
         v::Verdict::kFail,
         "the output starts 1 sample after the phase input's start: sample 1"},
        {"ln_semitone_digit",
         QHOST_FIXTURE_LN_SEMITONE_DIGIT,
         {"note-boundaries"},
         v::Verdict::kFail,
         "at the half-semitone boundary"},
        {"product_order",
         QHOST_FIXTURE_PRODUCT_ORDER,
         {"note-frequencies", "property-values", "property-limits", "fp-environment"},
         v::Verdict::kFail,
         "note position (-11, 0, -50): frequency reads"},
        // The clearing runs off the buffer: past its end onto the guard page
        // with glibc's memset; MinGW's runtime first writes before the start,
        // which the canary sees.
        {"negative_silent",
         QHOST_FIXTURE_NEGATIVE_SILENT,
         {"negative-counts"},
#if defined(_WIN32)
         v::Verdict::kFail,
         "count -1): wrote the output byte at"},
#else
         v::Verdict::kCrash,
         ""},
#endif
    };
return faults;
}  // namespace

// Test names show the fault's name, not the struct's bytes.
void PrintTo(const BehaviourFault& f, std::ostream* out) {
  *out << f.name;
}

// Each fault fails the checks that cover it, and only those.
class BehaviourFaults : public testing::TestWithParam<BehaviourFault> {};

TEST_P(BehaviourFaults, FailTheirChecksOnly) {
  const BehaviourFault& f = GetParam();
  for (const v::Check& check : v::AllChecks()) {
    const auto named = std::find(f.checks.begin(), f.checks.end(), check.name);
    SCOPED_TRACE(check.name);
    const v::CheckResult r = v::RunIsolated(check, f.module);
    if (named == f.checks.end()) {
      EXPECT_EQ(r.verdict, v::Verdict::kPass) << v::VerdictName(r.verdict) << ": " << r.detail;
    } else {
      EXPECT_EQ(r.verdict, f.verdict) << v::VerdictName(r.verdict) << ": " << r.detail;
      if (named == f.checks.begin()) {
        EXPECT_NE(r.detail.find(f.fragment), std::string::npos) << r.detail;
      }
    }
  }
}
INSTANTIATE_TEST_SUITE_P(BrokenFixtures, BehaviourFaults, testing::ValuesIn(BehaviourFaultList()),
                         [](const testing::TestParamInfo<BehaviourFault>& info) {
                           return std::string(info.param.name);
                         });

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

TEST(VectorState, SeesTheHighHalfOfAZmmRegisterLeftInUse) {
  if (!v::ZmmHalvesVisible()) {
    GTEST_SKIP() << "no AVX-512 on this processor or its system: the high halves do not exist";
  }
  v::ClearUpperHalves();
  EXPECT_FALSE(v::UpperHalvesInUse());
  v::DirtyZmmHighHalves();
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

TEST(Runner, ReportsFailureCrashAndTimeoutOfAChild) {
  const auto run = [](const char* name, int timeout = 60) {
    return v::RunIsolated(*v::FindCheck(name), qtest::ModulePath(), timeout);
  };
  const auto failed = run("failing");
  EXPECT_EQ(failed.verdict, v::Verdict::kFail);
  EXPECT_EQ(failed.detail, "case 3 is wrong");
  const auto crashed = run("crashing");
  EXPECT_EQ(crashed.verdict, v::Verdict::kCrash);
  EXPECT_EQ(crashed.detail,
            "in the validator's own code (no call into the module under way): signal SIGSEGV "
            "raised");
  const auto hung = run("hanging", 1);
  EXPECT_EQ(hung.verdict, v::Verdict::kTimeout);
  EXPECT_EQ(hung.detail, "no result after 1 s, in the validator's own code");
  EXPECT_EQ(run("passing").verdict, v::Verdict::kPass);
  const auto missing = v::RunIsolated(*v::FindCheck("passing"), "/nonexistent/Module.so");
  EXPECT_EQ(missing.verdict, v::Verdict::kError);
  EXPECT_NE(missing.detail.find("/nonexistent/Module.so"), std::string::npos);
}

// Each area lies flush against its guard page, on the side the pass
// guards: one byte beyond it faults, and the report says where.
TEST(Runner, AFaultOnAGuardPageSaysWhereItHit) {
  for (const char* name : {"past-the-end", "before-the-start"}) {
    const auto r = v::RunIsolated(*v::FindCheck(name), qtest::ModulePath());
    EXPECT_EQ(r.verdict, v::Verdict::kCrash) << r.detail;
    const std::string where = std::string(name) == "past-the-end" ? "access violation writing 0x"
                                                                  : "access violation reading 0x";
    EXPECT_NE(r.detail.find(where), std::string::npos) << r.detail;
    const std::string what = std::string(name) == "past-the-end"
                                 ? ", past the end of the test's area (40 bytes): at offset 40"
                                 : ", before the start of the test's area (40 bytes): at offset -3";
    EXPECT_NE(r.detail.find(what), std::string::npos) << r.detail;
  }
}

// The allocator's calls made from module code are seen, and the blocks they
// leave in use: here LoadEffect's object, until UnLoadEffect frees it.
TEST(AllocationWatch, SeesTheModuleAllocateAndFreeItsObject) {
  qhost::Module module(qtest::ModulePath());
  v::WatchAllocationsOf(module);
  v::EntryWatch watch;
  const v::AllocationCounts before = v::CurrentAllocationCounts();
  const v::BlocksInUse inUse = v::ModuleBlocksInUse();
  {
    qhost::HostRecorder recorder;
    qhost::Effect effect(module, recorder);
    EXPECT_EQ(v::ModuleBlocksInUse().blocks, inUse.blocks + 1);
    EXPECT_GT(v::ModuleBlocksInUse().bytes, inUse.bytes);
  }
  EXPECT_GE(v::CurrentAllocationCounts().Total(), before.Total() + 2)
      << before.CallsUntil(v::CurrentAllocationCounts());
  EXPECT_EQ(v::ModuleBlocksInUse().blocks, inUse.blocks);
  EXPECT_EQ(v::ModuleBlocksInUse().bytes, inUse.bytes);
}

TEST(Runner, TableNamesEveryCheckAndItsFirstFailure) {
  const std::string table = v::FormatResults(
      {{"alpha", v::Verdict::kPass, "", 0.5}, {"beta-check", v::Verdict::kCrash, "signal 11", 1}});
  EXPECT_NE(table.find("alpha"), std::string::npos);
  EXPECT_NE(table.find("beta-check  CRASH"), std::string::npos) << table;
  EXPECT_NE(table.find("signal 11"), std::string::npos);
}

}  // namespace
