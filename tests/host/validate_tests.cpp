// The validator's checks, run by CTest: every check must pass on the built
// module and on the small test effect, and each broken build of the test
// effect must fail the check that covers its fault.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <limits>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <dlfcn.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include "host/core/Effect.h"
#include "host/reference/Oscillator.h"
#include "host/reference/SampleConversions.h"
#include "host/validate/AllocationWatch.h"
#include "host/validate/BlockingWatch.h"
#include "host/validate/Check.h"
#include "host/validate/EntryWatch.h"
#include "host/validate/FpState.h"
#include "host/validate/GuardedBytes.h"
#include "host/validate/SmallStack.h"
#include "host/validate/SystemCallTrap.h"
#include "host/validate/VectorState.h"
#include "tests/host/fixtures/TestEffectFaults.h"
#include "tests/support/ModuleFixture.h"

namespace {

namespace v = qhost::validate;
namespace ref = qhost::reference;

/// Writes `bytes` of stack below the caller, all of it.
[[gnu::noinline]] void UseStack(std::size_t bytes) {
  constexpr std::size_t kFrame = 4096;
  volatile uint8_t frame[kFrame];
  for (std::size_t i = 0; i < kFrame; i += 64) frame[i] = static_cast<uint8_t>(i);
  if (bytes > kFrame) UseStack(bytes - kFrame);
  frame[0] = frame[kFrame - 64];
}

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
  // A freed area read, a read-only one written, a small stack overflowed,
  // a note kept.
  v::RegisterCheck({"freed-read", "", [](v::CheckContext&) {
                      auto* area = new v::GuardedBytes(60, "the test's record");
                      const volatile uint8_t* kept = area->data();
                      delete area;
                      (void)kept[4];
                    }});
  v::RegisterCheck({"read-only-write", "", [](v::CheckContext&) {
                      v::GuardedBytes area(8, "the test's value");
                      v::MakeReadOnly(area.data() + 3);
                      static_cast<volatile uint8_t*>(area.data())[0] = 1;
                    }});
  v::RegisterCheck({"small-stack-overflow", "", [](v::CheckContext&) {
                      v::SmallStackThread thread;
                      thread.Run([] { UseStack(2 * v::kSmallStackBytes); });
                    }});
  v::RegisterCheck({"noting", "", [](v::CheckContext& ctx) {
                      ctx.Note("first line");
                      ctx.Note("second line");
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

// ---- The broken builds of the test effect (fixtures/TestEffectFaults.h) -----

/// The checks a fault whose row says kBasicsPass passes: that a module
/// loads, describes itself and ignores what it does not know.
const char* const kBasicChecks[] = {"exports", "registration", "pins", "unknown-properties"};

/// What the checks a fault does not name give.
enum class Others { kOnlyThese, kBasicsPass, kUnjudged };

/// What one check gives a fault's build.
struct Result {
  bool shows;  ///< on this platform and processor
  std::string check;
  v::Verdict verdict;
  std::vector<std::string> fragments;  ///< each found in the detail
};

struct Fault {
  std::string name;
  bool built;  ///< on this platform
  Others others;
  std::string does;
  std::vector<Result> results;

  std::string Path() const {
    return std::string(QHOST_FIXTURE_PATH_START) + name + QHOST_FIXTURE_PATH_END;
  }
  bool Names(const std::string& check) const {
    return std::any_of(results.begin(), results.end(),
                       [&check](const Result& r) { return r.check == check; });
  }
};

/// The time limit of a check that a fault makes hang, seconds.
constexpr int kHangLimit = 2;

// Where a result shows: where the build's platform is the one named
// (QHOST_ON_<platform>, 1 or 0, set by CMake), or on a processor with AVX.
#define QHOST_ON_AVX (QHOST_ON_X86 && v::UpperHalvesVisible())

std::vector<Fault> AllFaults() {
#define FAILS_ON(where, check, verdict, ...) \
  {QHOST_ON_##where != 0, check, v::Verdict::verdict, {__VA_ARGS__}},
#define FAILS(check, verdict, ...) FAILS_ON(ANY, check, verdict, __VA_ARGS__)
#define QHOST_FAULT(name, builtOn, others, does, results) \
  {#name, QHOST_ON_##builtOn != 0, Others::others, does, {results}},
  return {QFX_FAULTS(QHOST_FAULT)};
#undef QHOST_FAULT
#undef FAILS
#undef FAILS_ON
}

std::vector<Fault> BuiltFaults(bool withClaimsOnTheOthers) {
  std::vector<Fault> built;
  for (const Fault& f : AllFaults()) {
    if (f.built && (!withClaimsOnTheOthers || f.others != Others::kUnjudged)) built.push_back(f);
  }
  return built;
}

// Test names show the fault's name, not the struct's bytes.
void PrintTo(const Fault& f, std::ostream* out) {
  *out << f.name;
}
std::string FaultName(const testing::TestParamInfo<Fault>& info) {
  return info.param.name;
}

// Every row names a build of its own and checks that exist, and each build
// of this platform is there: CMake read the list as this program does.
TEST(FaultList, NamesExistingChecksAndBuilds) {
  std::vector<std::string> names;
  for (const Fault& f : AllFaults()) {
    SCOPED_TRACE(f.name);
    EXPECT_EQ(std::count(names.begin(), names.end(), f.name), 0) << "listed twice";
    names.push_back(f.name);
    EXPECT_FALSE(f.results.empty()) << "a fault no check fails";
    for (const Result& r : f.results) {
      EXPECT_NE(v::FindCheck(r.check), nullptr) << r.check;
      EXPECT_NE(r.verdict, v::Verdict::kPass) << r.check;
    }
    if (f.built) {
      EXPECT_TRUE(std::ifstream(f.Path()).good()) << f.Path() << " was not built";
    }
  }
}

// Each fault fails the checks its row names, with details that name what
// it did.
class ItsChecks : public testing::TestWithParam<Fault> {};

TEST_P(ItsChecks, Fail) {
  const Fault& f = GetParam();
  SCOPED_TRACE(f.name + ": " + f.does);
  if (std::none_of(f.results.begin(), f.results.end(), [](const Result& r) { return r.shows; })) {
    GTEST_SKIP() << "the fault shows on no check on this processor";
  }
  for (const Result& expected : f.results) {
    if (!expected.shows) continue;
    const v::Check* check = v::FindCheck(expected.check);
    ASSERT_NE(check, nullptr) << expected.check;
    const int limit =
        expected.verdict == v::Verdict::kTimeout ? kHangLimit : v::kDefaultCheckTimeout;
    const v::CheckResult r = v::RunIsolated(*check, f.Path(), limit);
    EXPECT_EQ(r.verdict, expected.verdict)
        << expected.check << ": " << v::VerdictName(r.verdict) << ": " << r.detail;
    for (const std::string& fragment : expected.fragments) {
      EXPECT_NE(r.detail.find(fragment), std::string::npos) << expected.check << ": " << r.detail;
    }
  }
}
INSTANTIATE_TEST_SUITE_P(BrokenFixtures, ItsChecks, testing::ValuesIn(BuiltFaults(false)),
                         FaultName);

// And the checks it does not name give what its row claims.
class OtherChecks : public testing::TestWithParam<Fault> {};

TEST_P(OtherChecks, Pass) {
  const Fault& f = GetParam();
  SCOPED_TRACE(f.name + ": " + f.does);
  std::vector<std::string> others;
  if (f.others == Others::kOnlyThese) {
    others = CheckNames();
  } else {
    others.assign(std::begin(kBasicChecks), std::end(kBasicChecks));
  }
  for (const std::string& check : others) {
    if (!f.Names(check)) ExpectPass(f.Path(), check);
  }
}
INSTANTIATE_TEST_SUITE_P(BrokenFixtures, OtherChecks, testing::ValuesIn(BuiltFaults(true)),
                         FaultName);

// ---- The validator's page names every check and every fault ----------------

/// The names in the first column of the table in the section `heading` of
/// docs/validator.md, in order: each row's first `code`.
std::vector<std::string> DocTableNames(const std::string& heading) {
  std::ifstream page(QHOST_VALIDATOR_DOC);
  std::vector<std::string> names;
  std::string line;
  bool inSection = false;
  while (std::getline(page, line)) {
    if (line.rfind("#", 0) == 0) {
      if (inSection) break;
      inSection = line == heading;
    } else if (inSection && line.rfind("| `", 0) == 0) {
      const std::size_t end = line.find('`', 3);
      if (end != std::string::npos) names.push_back(line.substr(3, end - 3));
    }
  }
  return names;
}

/// Where the page's names first differ from the list's, or "" where they
/// are the same.
std::string FirstDifference(const std::vector<std::string>& page,
                            const std::vector<std::string>& list) {
  const auto at = std::mismatch(page.begin(), page.end(), list.begin(), list.end());
  if (at.first == page.end() && at.second == list.end()) return "";
  const std::size_t row = static_cast<std::size_t>(at.first - page.begin());
  return "row " + std::to_string(row + 1) + ": the page names " +
         (at.first == page.end() ? "nothing" : *at.first) + ", the list " +
         (at.second == list.end() ? "nothing" : *at.second);
}

TEST(ValidatorPage, TablesNameEveryCheckAndFaultInOrder) {
  ASSERT_TRUE(std::ifstream(QHOST_VALIDATOR_DOC).good()) << QHOST_VALIDATOR_DOC;
  EXPECT_EQ(FirstDifference(DocTableNames("## The checks"), CheckNames()), "")
      << "docs/validator.md's table of checks against host/validate/Checks.h";
  std::vector<std::string> faults;
  for (const Fault& f : AllFaults()) faults.push_back(f.name);
  EXPECT_EQ(FirstDifference(DocTableNames("## The test effect and its broken builds"), faults), "")
      << "docs/validator.md's table of faults against tests/host/fixtures/TestEffectFaults.h";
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

// A freed area is inaccessible, a read-only one faults on a write, and
// the reports say which; a small stack's overflow is one; notes travel
// with the result.
TEST(Runner, NamesFreedAndReadOnlyAreasAndAStackOverflow) {
  struct Case {
    const char* check;
    std::vector<std::string> fragments;
  };
  const Case cases[] = {
      {"freed-read",
       {"access violation reading 0x",
        ", in the test's record (60 bytes), which the host freed "
        "after the call that passed it: at offset 4"}},
      {"read-only-write",
       {", in the test's value (8 bytes), which is the host's and read-only: at offset 0"}},
      {"small-stack-overflow", {"stack overflow", "the small stack ("}},
  };
  for (const Case& c : cases) {
    const auto r = v::RunIsolated(*v::FindCheck(c.check), qtest::ModulePath());
    EXPECT_EQ(r.verdict, v::Verdict::kCrash) << c.check << ": " << r.detail;
    for (const std::string& fragment : c.fragments) {
      EXPECT_NE(r.detail.find(fragment), std::string::npos) << c.check << ": " << r.detail;
    }
  }
  const auto noted = v::RunIsolated(*v::FindCheck("noting"), qtest::ModulePath());
  EXPECT_EQ(noted.verdict, v::Verdict::kPass) << noted.detail;
  EXPECT_EQ(noted.notes, "first line\nsecond line");
}

// The paint shows how deep a call went: at least what it wrote, and not
// much more.
TEST(SmallStack, MeasuresTheStackACallUsed) {
  v::SmallStackThread thread;
  for (std::size_t bytes : {8192u, 32768u}) {
    thread.Run([bytes] {
      v::StackBeforeCall();
      UseStack(bytes);
      v::StackAfterCall(bytes == 8192 ? ta::kEntryReset : ta::kEntryProcess);
    });
  }
  const std::string use = thread.StackUse();
  double reset = 0, process = 0;
  ASSERT_EQ(std::sscanf(use.c_str(), "Reset %lf KB, Process %lf KB", &reset, &process), 2) << use;
  // Beyond what it wrote, the call's frames: a few KB unoptimised.
  EXPECT_GE(reset, 8.0) << use;
  EXPECT_LT(reset, 12.0) << use;
  EXPECT_GE(process, 32.0) << use;
  EXPECT_LT(process, 36.0) << use;
}

#if defined(__linux__)
// A system call made while blocked is noted and still made; only the
// first counts until it is taken.
TEST(SystemCallTrap, NotesTheFirstCallAndLetsItRun) {
  const pid_t pid = getpid();
  v::TakeTrappedSystemCall();
  v::BlockSystemCalls();
  const auto blockedPid = static_cast<pid_t>(syscall(SYS_getpid));
  const auto tid = static_cast<pid_t>(syscall(SYS_gettid));
  v::AllowSystemCalls();
  ASSERT_EQ(v::SystemCallTrapError(), nullptr) << v::SystemCallTrapError();
  EXPECT_EQ(blockedPid, pid);
  EXPECT_GT(tid, 0);
  EXPECT_EQ(v::TakeTrappedSystemCall(), SYS_getpid);
  EXPECT_EQ(v::TakeTrappedSystemCall(), -1);
  static_cast<void>(syscall(SYS_getpid));
  EXPECT_EQ(v::TakeTrappedSystemCall(), -1) << "trapped while allowed";
}
#endif

#if defined(__GLIBC__) && !defined(QHOST_SANITIZER_LOCKS)
// The lock functions are seen while module code runs, and dlsym answers
// their names with the stand-ins.
TEST(BlockingWatch, SeesALockAndAnswersLookupsWithTheStandIn) {
  std::mutex mutex;
  const v::BlockingCalls before = v::CurrentBlockingCalls();
  v::SetModuleCodeRunning(true);
  mutex.lock();
  mutex.unlock();
  v::SetModuleCodeRunning(false);
  mutex.lock();
  mutex.unlock();
  const v::BlockingCalls after = v::CurrentBlockingCalls();
  EXPECT_EQ(after.count, before.count + 1);
  ASSERT_NE(after.last, nullptr);
  EXPECT_STREQ(after.last, "pthread_mutex_lock");
#if !defined(QHOST_SANITIZER_ALLOCATOR)
  void* libc = dlopen("libc.so.6", RTLD_LAZY | RTLD_NOLOAD);
  ASSERT_NE(libc, nullptr);
  EXPECT_EQ(dlsym(libc, "pthread_mutex_lock"), reinterpret_cast<void*>(&pthread_mutex_lock));
  EXPECT_NE(dlsym(libc, "pthread_mutex_unlock"), nullptr);
  dlclose(libc);
#endif
}
#endif

TEST(Runner, TableNamesEveryCheckAndItsFirstFailure) {
  const std::string table =
      v::FormatResults({{"alpha", v::Verdict::kPass, "", 0.5, ""},
                        {"beta-check", v::Verdict::kCrash, "signal 11", 1, ""}});
  EXPECT_NE(table.find("alpha"), std::string::npos);
  EXPECT_NE(table.find("beta-check  CRASH"), std::string::npos) << table;
  EXPECT_NE(table.find("signal 11"), std::string::npos);
}

}  // namespace
