// The check fp-environment: whatever floating-point environment a host
// calls a module in, the module computes the bits it computes in the
// default one, traps on no input, gives the host its environment back after
// every call (control and status) and runs the host's callback in the
// host's environment.
//
// One script of calls (construction, pitch settings by frequency and by note
// position with values at and beyond their limits, the other settings, every
// sample format with inputs that each environment would change, the extreme
// inputs, every kind of count and rate, destruction) runs on a new instance
// in the default environment and again in each other one. Each call runs in
// the environment alone: the validator sets it right before the call, reads
// what the call left right after, and returns to the default one for its own
// work, so the reference values it computes (the pitch rules, the judgement
// of samples, on the default run) are the default environment's whatever the
// module leaves behind. Every value read back and every output sample of a
// run must have the default run's bits.
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "host/core/EntryObserver.h"
#include "host/validate/CheckHelpers.h"
#include "host/validate/Checks.h"
#include "host/validate/FpState.h"
#include "host/validate/GuardedBlock.h"
#include "host/validate/ReferenceComparison.h"

#if !defined(_WIN32)
#include <csetjmp>
#include <csignal>
#endif

namespace qhost::validate {

namespace {

// ---- The callback ------------------------------------------------------------

/// What the callback must find: the environment of the call it comes from.
struct CallbackProbe {
  FpState expected;
  std::string call;
  std::string failure;  ///< the first callback that found another
};
CallbackProbe* g_probe = nullptr;

int32_t TA_CDECL ProbeCallback(TAEffect* effect, int32_t message, int32_t a, intptr_t b) {
  const FpState inside = ReadFpState();
  if (g_probe != nullptr && g_probe->failure.empty() && inside.mxcsr != g_probe->expected.mxcsr) {
    g_probe->failure = Msg(g_probe->call, " calls the host (message ", message, ") with MXCSR ",
                           DescribeMxcsr(inside.mxcsr), "; the host's is ",
                           DescribeMxcsr(g_probe->expected.mxcsr));
  }
  return HostRecorder::Callback(effect, message, a, b);
}

// ---- Traps ---------------------------------------------------------------------

#if !defined(_WIN32)
sigjmp_buf* g_trap = nullptr;
void OnTrap(int) {
  siglongjmp(*g_trap, 1);
}
#endif

// ---- The state at the module's edge -------------------------------------------------

/// An observer in front of the others (the validator's watch of the calls
/// among them). Their own work runs in the validator's environment, so that
/// it neither traps under a host's unmasked exceptions nor raises status
/// flags that would be taken for the module's: the probe sets the host's
/// environment just before the module runs, reads what the module left the
/// instant it returns, and around each callback keeps the state the module
/// handed to the host and gives it back.
class EdgeProbe final : public EntryObserver {
 public:
  EdgeProbe(const FpState& host, const FpState& own)
      : host_(host), own_(own), next_(ActiveEntryObserver()) {
    ActiveEntryObserver() = this;
  }
  ~EdgeProbe() override { ActiveEntryObserver() = next_; }
  EdgeProbe(const EdgeProbe&) = delete;
  EdgeProbe& operator=(const EdgeProbe&) = delete;

  /// Forgets the last call's state; the next one's shows through Left().
  void Start() { left_ = false; }
  bool Left() const { return left_; }
  const FpState& after() const { return after_; }
  uint16_t pending() const { return pending_; }

  void Enter(const void* effect, int call, const CallWords& args) override {
    if (next_ != nullptr) next_->Enter(effect, call, args);
    WriteFpState(host_);
  }
  void Leave(bool mayThrow) override {
    after_ = ReadFpState();
    pending_ = PendingX87Exceptions();
    left_ = true;
    WriteFpState(own_);
    if (next_ != nullptr) next_->Leave(mayThrow);
  }
  void HostCallBegin(const void* effect, int32_t message, int32_t a, intptr_t b) override {
    handed_ = ReadFpState();
    WriteFpState(own_);
    if (next_ != nullptr) next_->HostCallBegin(effect, message, a, b);
  }
  void HostCallEnd() override {
    if (next_ != nullptr) next_->HostCallEnd();
    WriteFpState(handed_);
  }

 private:
  FpState host_;
  FpState own_;
  EntryObserver* next_;
  FpState after_{};
  FpState handed_{};
  uint16_t pending_ = 0;
  bool left_ = false;
};

// ---- One run ----------------------------------------------------------------------

/// A value read back or a block's output, with the call that gave it.
struct Observation {
  std::string step;
  std::vector<uint8_t> bytes;
  std::size_t width;  ///< bytes per element
};

/// Calls the module in one environment and keeps what it observes.
class Run {
 public:
  Run(CheckContext& ctx, const FpEnvironment& env, const FpState& base)
      : ctx_(ctx), env_(env), base_(base), edge_(env.state, base) {}

  /// Runs `call` in the environment; fails the check when it traps, leaves
  /// another environment behind, or finds another in the callback.
  template <class Call>
  void Enter(const std::string& what, Call call) {
    CallbackProbe probe{env_.state, what, {}};
    struct Installed {
      explicit Installed(CallbackProbe* p) { g_probe = p; }
      ~Installed() { g_probe = nullptr; }
    } installed(&probe);
    Guarded(what, call);
    ctx_.Require(probe.failure.empty(), Msg(env_.name, ": ", probe.failure));
  }

  void Observe(const std::string& step, const void* data, std::size_t bytes, std::size_t width) {
    const auto* p = static_cast<const uint8_t*>(data);
    observations_.push_back({step, std::vector<uint8_t>(p, p + bytes), width});
  }

  const std::vector<Observation>& observations() const { return observations_; }
  const FpEnvironment& env() const { return env_; }
  CheckContext& ctx() { return ctx_; }

 private:
  template <class Call>
  void Guarded(const std::string& what, Call call) {
#if !defined(_WIN32)
    sigjmp_buf jump;
    g_trap = &jump;
    struct sigaction action = {}, previous = {};
    action.sa_handler = OnTrap;
    sigaction(SIGFPE, &action, &previous);
    if (sigsetjmp(jump, 1) != 0) {
      WriteFpState(base_);
      sigaction(SIGFPE, &previous, nullptr);
      ctx_.Fail(Msg(env_.name, ": ", what, " trapped (SIGFPE)"));
    }
#endif
    // The probe sets the environment as the module is entered and reads it
    // as the module returns.
    edge_.Start();
    call();
    WriteFpState(base_);
    ctx_.Require(edge_.Left(), Msg(what, " was not seen entering the module"));
    const FpState after = edge_.after();
    const uint16_t pending = edge_.pending();
#if !defined(_WIN32)
    sigaction(SIGFPE, &previous, nullptr);
#endif
    ctx_.Require(after.mxcsr == env_.state.mxcsr,
                 Msg(env_.name, ": ", what, " returns with MXCSR ", DescribeMxcsr(after.mxcsr),
                     "; the host's was ", DescribeMxcsr(env_.state.mxcsr)));
    ctx_.Require(after.x87Control == env_.state.x87Control,
                 Msg(env_.name, ": ", what, " returns with the x87 control word ",
                     DescribeX87Control(after.x87Control), "; the host's was ",
                     DescribeX87Control(env_.state.x87Control)));
    ctx_.Require(pending == 0, Msg(env_.name, ": ", what, " leaves the x87 exception flags ",
                                   DescribeX87Exceptions(pending),
                                   " raised with their masks clear: the host's next x87 "
                                   "instruction traps"));
  }

  CheckContext& ctx_;
  FpEnvironment env_;
  FpState base_;
  EdgeProbe edge_;
  std::vector<Observation> observations_;
};

// ---- The script ---------------------------------------------------------------------

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

double SignalingNaN() {
  const uint64_t bits = 0x7FF4000000000001ull;
  double x;
  std::memcpy(&x, &bits, sizeof x);
  return x;
}

/// Frequencies: settable ones whose conversion goes through every step,
/// hard roundings, the limits and values beyond them, and the non-finite.
std::vector<double> Frequencies() {
  std::vector<double> f = {1000.0,
                           440.5,
                           27.5,
                           0.01111,
                           3119.0,
                           11660.0,
                           16000.0,
                           0x1.84d08effe0f7ep+3,
                           261.6255653005986,
                           440.0 * 1.0594630943593,
                           0.0077,
                           20000.0,
                           0.0,
                           -0.0,
                           -1.0,
                           DBL_MIN,
                           1e-310,
                           DBL_MAX,
                           kInf,
                           -kInf,
                           kNaN,
                           SignalingNaN()};
  std::mt19937_64 g(7);
  std::uniform_real_distribution<double> pitch(std::log2(reference::kLowestFrequency),
                                               std::log2(reference::kHighestFrequency));
  for (int i = 0; i < 48; ++i) f.push_back(std::exp2(pitch(g)));
  return f;
}

/// Note positions: whole and fractional cents, the limits and beyond, NaN
/// and infinite components.
std::vector<std::array<double, 3>> Notes() {
  std::vector<std::array<double, 3>> n = {
      {5, 0, 0},        {6, 2, 10},
      {-11, 0, -50},    {9, 11, 50},
      {4, 9, 21.5},     {3, 7, -12.25},
      {12.7, 5.5, -70}, {-20, -3, 80},
      {kNaN, 0, 0},     {0, kNaN, 0},
      {0, 0, kNaN},     {kInf, -kInf, kInf},
      {4, 9, 0x1p-40},  {0, 0, SignalingNaN()},
  };
  std::mt19937_64 g(8);
  std::uniform_real_distribution<double> cents(-50, 50);
  for (int i = 0; i < 24; ++i) n.push_back({double(i % 21 - 11), double(i % 12), cents(g)});
  return n;
}

void ReadPitch(Run& run, void* e, const std::string& step) {
  std::array<double, 8> note{}, hz{};
  run.Enter("GetProperty(3) after " + step, [&] { ops::GetProperty(e, 3, note.data()); });
  run.Enter("GetProperty(2) after " + step, [&] { ops::GetProperty(e, 2, hz.data()); });
  run.Observe("note position after " + step, note.data(), 3 * sizeof(double), 8);
  run.Observe("frequency after " + step, hz.data(), sizeof(double), 8);
}

void PitchSettings(Run& run, void* e) {
  for (const double f : Frequencies()) {
    double v = f;
    const std::string step = Msg("SetProperty(2, ", f, ")");
    run.Enter(step, [&] { ops::SetProperty(e, 2, &v); });
    ReadPitch(run, e, step);
  }
  for (const auto& note : Notes()) {
    std::array<double, 3> v = note;
    const std::string step = Msg("SetProperty(3, (", note[0], ", ", note[1], ", ", note[2], "))");
    run.Enter(step, [&] { ops::SetProperty(e, 3, v.data()); });
    run.Observe("the values written back by " + step, v.data(), sizeof v, 8);
    ReadPitch(run, e, step);
  }
}

void OtherSettings(Run& run, void* e) {
  for (int32_t mute : {1, 0}) {
    run.Enter(Msg("SetProperty(1, ", mute, ")"), [&] { ops::SetProperty(e, 1, &mute); });
  }
  uint8_t record[ta::kPinFormatRecordSize] = {};
  const uint32_t flags = ta::kPinFloat32 | ta::kPinCompanionA;
  std::memcpy(record + 4, &flags, sizeof flags);
  run.Enter("SetProperty(0, a float32 pin format)", [&] { ops::SetProperty(e, 0, record); });
  run.Enter("RequestPinFormat(a float32 pin format)",
            [&] { ops::RequestPinFormat(e, 0, 0, record); });
  uint8_t read[ta::kPinFormatRecordSize] = {};
  run.Enter("GetProperty(0)", [&] { ops::GetProperty(e, 0, read); });
  for (int32_t type : {ta::kPinInt16, ta::kPinFloat64}) {
    run.Enter(Msg("PinTypeChanged(", type, ", 1)"), [&] { ops::PinTypeChanged(e, type, 1); });
  }
  int32_t mute = 0;
  run.Enter("GetProperty(1)", [&] { ops::GetProperty(e, 1, &mute); });
  // Entries that compute nothing call the host too.
  run.Enter("RegisterProperties", [&] { ops::RegisterProperties(e); });
  run.Enter("RelayMessage2", [&] { ops::RelayMessage2(e, 0, 0); });
}

/// Phases and amplitudes that each environment would change: subnormals
/// (flushed), products and sums that round (directed rounding), arguments
/// for the fast and the exact reduction.
std::vector<double> Phases(bool extreme) {
  if (extreme) {
    return {kNaN, -kNaN, SignalingNaN(), kInf,         -kInf,  DBL_MAX, -DBL_MAX,
            1e39, 1e300, -1e300,         0x1p35 + 0.5, 1e-310, -0.0,    0.0};
  }
  return {0.0,  -0.0,    1e-310, -5e-324, 1e-300, 0.1,    0.5,    1.0,  2.0,
          -3.0, 3.14159, 100.25, 1e5,     -7e7,   0x1p35, 0x1p40, 1e20, 12345.678};
}

std::vector<double> Amplitudes(bool extreme, bool integers) {
  if (integers) return {1, -1, 1000, 32767, -32768, 2147483647.0, 7, 0};
  if (extreme) return {kNaN, kInf, -kInf, DBL_MAX, 1e300, SignalingNaN(), 1e-310, 1};
  return {1.0, 0.5, -1.0, 1e-310, 1e-300, 0.1, 3.0, 1e-20};
}

/// What a block was given, to judge its output in the default run.
struct Rendered {
  std::string label;
  SampleFormat format;
  Track track;
  std::unique_ptr<Block> block;
  std::size_t count;
};

void RenderBlocks(Run& run, void* e, std::vector<Rendered>& rendered) {
  double hz = 1000.0;
  run.Enter("SetProperty(2, 1000)", [&] { ops::SetProperty(e, 2, &hz); });
  run.Enter("SampleRateChanged(48000, 1)", [&] { ops::SampleRateChanged(e, 48000, 1); });
  run.Enter("Reset", [&] { ops::Reset(e); });
  Track track;
  track.frequency = 1000.0;
  for (const FormatInfo& format : kFormats) {
    const bool integers =
        format.format == SampleFormat::kInt16 || format.format == SampleFormat::kInt32;
    for (const bool extreme : {false, true}) {
      const std::vector<double> phases = Phases(extreme && !integers);
      const std::vector<double> ampls = Amplitudes(extreme, integers);
      const std::size_t count = phases.size() * ampls.size();
      auto block = std::make_unique<Block>(format.format, count);
      for (std::size_t i = 0; i < count; ++i) {
        block->phase.Set(i, phases[i % phases.size()]);
        block->ampl.Set(i, ampls[i / phases.size()]);
      }
      const std::string label = Msg("Process (", format.name, extreme ? ", extreme inputs" : "",
                                    ", counter ", track.counter, ")");
      run.Enter(label, [&] { block->Run(e); });
      run.Observe(label, block->out.data(), count * format.bytes, format.bytes);
      rendered.push_back({label, format.format, track, std::move(block), count});
      track.counter += static_cast<int32_t>(count);
    }
  }
}

/// Counts and rates of every kind: nothing to render, negative counts, no
/// output data, a counter far on, the rate at its extremes and at none.
void CountsAndRates(Run& run, void* e) {
  for (const int32_t count : {0, -1, INT_MIN, 1, 7, 257}) {
    const std::size_t capacity = count > 0 ? static_cast<std::size_t>(count) : 1;
    Block b(SampleFormat::kFloat32, capacity);
    b.SetInputs(std::vector<double>(capacity, 0.25), std::vector<double>(capacity, 0.5));
    for (PinBuffer* pin : {&b.phase, &b.ampl, &b.out}) pin->record()->count = count;
    const std::string label = Msg("Process (float32, count ", count, ")");
    run.Enter(label, [&] { b.Run(e); });
    run.Observe(label, b.out.data(), b.out.bytes().size(), 4);
  }
  for (const int32_t rate : {1, 192000, INT_MAX, 0, -5, 44100}) {
    run.Enter(Msg("SampleRateChanged(", rate, ", 1)"), [&] { ops::SampleRateChanged(e, rate, 1); });
    Block b(SampleFormat::kFloat64, 16);
    b.SetInputs(Noise(16, 4.0, 9), std::vector<double>(16, 0.75));
    b.out.record()->data = nullptr;
    run.Enter(Msg("Process (no output data, rate ", rate, ")"), [&] { b.Run(e); });
    b.out.record()->data = b.out.data();
    const std::string label = Msg("Process (float64, rate ", rate, ", far on)");
    run.Enter(label, [&] { b.Run(e); });
    run.Observe(label, b.out.data(), 16 * 8, 8);
  }
}

/// The script on a new instance; its blocks stay in `rendered`.
void RunScript(Run& run, std::vector<Rendered>& rendered) {
  const Module& module = run.ctx().module();
  HostRecorder recorder;
  TAEffect* effect = nullptr;
  run.Enter("LoadEffect", [&] { effect = module.LoadEffect(&ProbeCallback, &recorder, 0, false); });
  run.ctx().Require(effect != nullptr, run.env().name + ": LoadEffect returned null");
  PitchSettings(run, effect);
  OtherSettings(run, effect);
  RenderBlocks(run, effect, rendered);
  CountsAndRates(run, effect);
  int32_t result = 0;
  run.Enter("UnLoadEffect", [&] { result = module.UnLoadEffect(effect, false); });
}

// ---- Judging ----------------------------------------------------------------------------

/// The default run's pitch values against the pitch rules, computed here in
/// the default environment.
void JudgePitch(CheckContext& ctx, const std::vector<Observation>& seen) {
  reference::Pitch state;
  std::size_t at = 0;  // the pitch settings' observations come first, in order
  const auto next = [&](std::size_t doubles) {
    std::vector<double> v(doubles);
    ctx.Require(at < seen.size() && seen[at].bytes.size() == doubles * 8,
                "fp-environment: the default run's observations are out of step");
    std::memcpy(v.data(), seen[at++].bytes.data(), doubles * 8);
    return v;
  };
  const auto require = [&](const std::string& what) {
    const std::vector<double> note = next(3);
    const double hz = next(1)[0];
    // Every step of the conversions is a correctly rounded double: bit for bit.
    ctx.Require(Same(note[0], state.octave) && Same(note[1], state.semitone) &&
                    Same(note[2], state.cents) && Same(hz, state.frequency),
                Msg("default environment: after ", what, " the pitch reads (", note[0], ", ",
                    note[1], ", ", note[2], ") at ", hz, " Hz, expected (", state.octave, ", ",
                    state.semitone, ", ", state.cents, ") at ", state.frequency, " Hz"));
  };
  for (const double f : Frequencies()) {
    reference::SetFrequency(state, f);
    require(Msg("SetProperty(2, ", f, ")"));
  }
  for (const auto& note : Notes()) {
    std::array<double, 3> v = note;
    reference::SetPitch(state, v);
    const std::vector<double> back = next(3);
    ctx.Require(Same(back[0], v[0]) && Same(back[1], v[1]) && Same(back[2], v[2]),
                Msg("default environment: SetProperty(3) writes back (", back[0], ", ", back[1],
                    ", ", back[2], "), expected (", v[0], ", ", v[1], ", ", v[2], ")"));
    require("SetProperty(3)");
  }
}

void JudgeBlocks(CheckContext& ctx, std::vector<Rendered>& rendered) {
  for (Rendered& r : rendered) {
    Track track = r.track;
    CompareToReference(ctx, "default environment: " + r.label, r.format, track, r.block->phase,
                       r.block->ampl, r.block->out, r.count);
  }
}

std::string Element(const Observation& o, std::size_t i) {
  if (o.width == 8) {
    double v;
    std::memcpy(&v, o.bytes.data() + i * 8, 8);
    char text[40];
    std::snprintf(text, sizeof text, "%a", v);
    return text;
  }
  std::string hex = "0x";
  for (std::size_t k = o.width; k-- > 0;) {
    char b[3];
    std::snprintf(b, sizeof b, "%02x", o.bytes[i * o.width + k]);
    hex += b;
  }
  return hex;
}

void RequireSameBits(CheckContext& ctx, const Run& run, const std::vector<Observation>& base) {
  const std::vector<Observation>& seen = run.observations();
  ctx.Require(seen.size() == base.size(), Msg(run.env().name, ": the script observed ", seen.size(),
                                              " values, the default run ", base.size()));
  for (std::size_t k = 0; k < seen.size(); ++k) {
    const Observation& a = seen[k];
    const Observation& b = base[k];
    if (a.bytes == b.bytes) continue;
    std::size_t i = 0;
    while (i + 1 < a.bytes.size() / a.width &&
           std::memcmp(a.bytes.data() + i * a.width, b.bytes.data() + i * a.width, a.width) == 0) {
      ++i;
    }
    ctx.Fail(Msg(run.env().name, ": ", a.step,
                 " gives other bits than in the default "
                 "environment: element ",
                 i, " is ", Element(a, i), ", by default ", Element(b, i)));
  }
}

}  // namespace

void CheckFpEnvironment(CheckContext& ctx) {
  ctx.module();  // loaded (and the x87 control word it runs under set) first
  FpState base = ReadFpState();
  base.mxcsr = kDefaultMxcsr;
  WriteFpState(base);
  Run reference(ctx, {"default environment", base}, base);
  std::vector<Rendered> rendered;
  RunScript(reference, rendered);
  JudgePitch(ctx, reference.observations());
  JudgeBlocks(ctx, rendered);
  if (!HasFpState()) return;
  for (const FpEnvironment& env : HostEnvironments(base)) {
    Run run(ctx, env, base);
    std::vector<Rendered> blocks;
    RunScript(run, blocks);
    RequireSameBits(ctx, run, reference.observations());
  }
}

}  // namespace qhost::validate
