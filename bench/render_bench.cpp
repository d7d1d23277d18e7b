// Cost of rendering through the loaded module, as a host calls it, next to
// what a synthesizer would otherwise spend on its oscillator.
//
// Each iteration renders 4096 samples at 48 kHz and 440 Hz from a fixed
// counter (just after Reset, or 12 hours in, past 2^31), then, over the same
// inputs, in the same format:
//   table   a table oscillator (TableOscillator.h: 8192 points, linear
//           interpolation, phase accumulator plus the phase input), in
//           BM_Blocks called once per block through a function, as the
//           module is;
//   sleef   SLEEF's 1-ulp vector sine over the arguments the module computes,
//           at the width of the kernel measured (where libsleef has it and
//           the processor runs it);
//   std_sin the C library's sin over the same arguments.
// Each is timed on its own within the iteration, so clock drift and
// frequency scaling affect all alike. Reported per benchmark:
//   ns_per_sample                 Process (or the kernel), per sample
//   table_ns_per_sample, sleef_ns_per_sample, std_sin_ns_per_sample
//   vs_table, vs_sleef, vs_std_sin  Process time over the other's time
// BM_Process goes through the module's exports and Process (the kernel it
// picks: the widest the processor runs), in 8 blocks of 512; BM_Blocks does
// the same in blocks of 1 to 4096 samples against the table oscillator
// alone, to show the fixed cost of a call; BM_Kernel calls each kernel build
// directly (linked in), against the table and SLEEF at the same width,
// with the vector operations of the sine per register of lanes
// (sine_ops_per_register, OperationTally.h).
// BM_FpGuard weighs the floating-point environment each entry sets against
// a 256-sample block.
// The module is $QUIVLET_MODULE when set, else the one built alongside.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/OperationTally.h"
#include "bench/RenderSignals.h"
#include "bench/TableOscillator.h"
#include "host/core/Effect.h"
#include "host/core/HostRecorder.h"
#include "host/core/Module.h"
#include "host/core/Operations.h"
#include "plugin/FpGuard.h"
#include "plugin/dsp/RenderKernels.h"

#if QUIVLET_HAVE_SLEEF
#include "bench/SleefSines.h"
#endif

namespace {

using Clock = std::chrono::steady_clock;

using qbench::Format;
using qbench::kBlock;
using qbench::kBlocks;
using qbench::kFrequency;
using qbench::kRate;
using qbench::kSamples;
using qbench::kTwelveHours;
using qbench::SetCounter;
using qbench::Signals;
using quivlet::dsp::KernelIsa;

/// One module and one effect for the whole run.
struct Rig {
  Rig() : module(ModulePath()) {
    recorder.sampleRateAnswer = kRate;
    effect = std::make_unique<qhost::Effect>(module, recorder);
  }
  static std::string ModulePath() {
    const char* fromEnv = std::getenv("QUIVLET_MODULE");
    return fromEnv != nullptr && *fromEnv != '\0' ? fromEnv : QUIVLET_MODULE_PATH;
  }
  qhost::Module module;
  qhost::HostRecorder recorder;
  std::unique_ptr<qhost::Effect> effect;
};

Rig& TheRig() {
  static Rig rig;
  return rig;
}

/// Seconds spent by each contender over a run.
struct Seconds {
  double subject = 0, table = 0, sleef = 0, stdSin = 0;
};

double Since(Clock::time_point& t) {
  const Clock::time_point now = Clock::now();
  const double s = std::chrono::duration<double>(now - t).count();
  t = now;
  return s;
}

/// Which yardsticks an iteration runs besides the table oscillator.
struct Yardsticks {
  KernelIsa sleefWidth = KernelIsa::kSse2;
  bool sleef = false;
  bool stdSin = false;
  /// The table oscillator called once per block through a function, as a
  /// host calls an effect (BM_Blocks), rather than inlined into the loop.
  bool tableCalls = false;
};

/// The table oscillator's render of one block, not inlined.
template <class T>
[[gnu::noinline]] void TableBlock(qbench::TableOscillator& table, const T* phase, const T* ampl,
                                  T* out, int32_t n) {
  table.Render(phase, ampl, out, n);
}

/// Runs the yardsticks over `s` after the subject, adding their times.
template <class T>
void RunYardsticks(Signals<T>& s, qbench::TableOscillator& table, int32_t block,
                   const Yardsticks& which, Seconds& seconds) {
  Clock::time_point t = Clock::now();
  for (int32_t at = 0; at < kSamples; at += block) {
    if (which.tableCalls) {
      TableBlock(table, s.phase.data() + at, s.ampl.data() + at, s.out.data() + at, block);
    } else {
      table.Render(s.phase.data() + at, s.ampl.data() + at, s.out.data() + at, block);
    }
  }
  benchmark::ClobberMemory();
  seconds.table += Since(t);
#if QUIVLET_HAVE_SLEEF
  if (which.sleef && quivlet::dsp::Runs(which.sleefWidth)) {
    qbench::SleefSines(which.sleefWidth, s.args.data(), s.sines.data(), kSamples);
    benchmark::ClobberMemory();
    seconds.sleef += Since(t);
  }
#endif
  if (which.stdSin) {
    for (int32_t i = 0; i < kSamples; ++i) s.sines[i] = std::sin(s.args[i]);
    benchmark::ClobberMemory();
    seconds.stdSin += Since(t);
  }
  benchmark::DoNotOptimize(s.out.data());
  benchmark::DoNotOptimize(s.sines.data());
}

void Report(benchmark::State& state, const Seconds& s) {
  const double samples = static_cast<double>(state.iterations()) * kSamples;
  state.counters["ns_per_sample"] = s.subject * 1e9 / samples;
  state.counters["table_ns_per_sample"] = s.table * 1e9 / samples;
  state.counters["vs_table"] = s.subject / s.table;
  if (s.stdSin > 0) {
    state.counters["std_sin_ns_per_sample"] = s.stdSin * 1e9 / samples;
    state.counters["vs_std_sin"] = s.subject / s.stdSin;
  }
  if (s.sleef > 0) {
    state.counters["sleef_ns_per_sample"] = s.sleef * 1e9 / samples;
    state.counters["vs_sleef"] = s.subject / s.sleef;
  }
  state.SetItemsProcessed(static_cast<int64_t>(samples));
}

/// Process over kSamples samples from `start`, in blocks of `block`, then
/// the yardsticks; `start` and `block` come from the benchmark's arguments.
template <class T>
void ProcessInBlocks(benchmark::State& state, uint32_t start, int32_t block,
                     const Yardsticks& which) {
  void* effect = TheRig().effect->get();
  Signals<T> s(start);
  ta::BufferRecord phaseRecord{nullptr, Format<T>::kFlags, 0, block};
  ta::BufferRecord amplRecord{nullptr, Format<T>::kFlags, 0, block};
  ta::BufferRecord outRecord{nullptr, Format<T>::kFlags, 0, block};
  ta::BufferRecord* inputs[2] = {&phaseRecord, &amplRecord};
  ta::BufferRecord* outputs[1] = {&outRecord};
  qbench::TableOscillator table(kFrequency / kRate * qbench::TableOscillator::kPoints);

  Seconds seconds;
  for (auto _ : state) {
    SetCounter(effect, start, inputs);
    Clock::time_point t = Clock::now();
    for (int32_t at = 0; at < kSamples; at += block) {
      phaseRecord.data = s.phase.data() + at;
      amplRecord.data = s.ampl.data() + at;
      outRecord.data = s.out.data() + at;
      benchmark::DoNotOptimize(qhost::ops::Process(effect, inputs, outputs, 0));
    }
    benchmark::ClobberMemory();
    const double process = Since(t);
    seconds.subject += process;
    state.SetIterationTime(process);
    RunYardsticks(s, table, block, which, seconds);
  }
  Report(state, seconds);
}

template <class T>
void BM_Process(benchmark::State& state) {
  const Yardsticks all{quivlet::dsp::WidestIsa(), true, true};
  ProcessInBlocks<T>(state, static_cast<uint32_t>(state.range(0)), kBlock, all);
}

template <class T>
void BM_Blocks(benchmark::State& state) {
  Yardsticks calls;
  calls.tableCalls = true;
  ProcessInBlocks<T>(state, static_cast<uint32_t>(state.range(0)),
                     static_cast<int32_t>(state.range(1)), calls);
}

template <class T>
void BM_Kernel(benchmark::State& state) {
  const auto start = static_cast<uint32_t>(state.range(0));
  const auto isa = static_cast<KernelIsa>(state.range(1));
  if (!quivlet::dsp::Runs(isa)) {
    state.SkipWithError(
        (std::string("no ") + quivlet::dsp::NameOf(isa) + " on this processor").c_str());
    return;
  }
  const quivlet::dsp::Kernel<T> kernel = quivlet::dsp::KernelFor<T>(isa);
  const std::atomic<double> frequency{kFrequency};
  Signals<T> s(start);
  qbench::TableOscillator table(kFrequency / kRate * qbench::TableOscillator::kPoints);

  Seconds seconds;
  for (auto _ : state) {
    Clock::time_point t = Clock::now();
    uint32_t counter = start;
    for (int32_t b = 0; b < kBlocks; ++b) {
      const std::size_t at = static_cast<std::size_t>(b) * kBlock * sizeof(T);
      counter = kernel(reinterpret_cast<const unsigned char*>(s.phase.data()) + at,
                       reinterpret_cast<const unsigned char*>(s.ampl.data()) + at,
                       reinterpret_cast<unsigned char*>(s.out.data()) + at, kBlock, counter, kRate,
                       frequency);
    }
    benchmark::DoNotOptimize(counter);
    benchmark::ClobberMemory();
    const double process = Since(t);
    seconds.subject += process;
    state.SetIterationTime(process);
    RunYardsticks(s, table, kBlock, Yardsticks{isa, true, false}, seconds);
  }
  Report(state, seconds);
  // The builds with blends evaluate the sine as counted; SSE2 has none and
  // evaluates each side without the other's operations.
  if (isa != KernelIsa::kSse2) {
    state.counters["sine_ops_per_register"] =
        static_cast<double>(qbench::tally::SineOperationsPerRegister());
  }
}

/// What each Process call spends on its floating-point environment
/// (plugin/FpGuard.h): the host's MXCSR saved and the module's set on entry,
/// the host's back on return, with an inexact result raised in between, as
/// rendering raises one. guard_ns is its time per call (a loop with the
/// guard less the same loop without), block_ns that of a whole 256-sample
/// float32 block through the loaded module, guard_share their ratio.
void BM_FpGuard(benchmark::State& state) {
  constexpr int kCalls = 4096;
  constexpr int32_t kSmallBlock = 256;
  void* effect = TheRig().effect->get();
  Signals<float> s(0);
  ta::BufferRecord phaseRecord{s.phase.data(), Format<float>::kFlags, 0, kSmallBlock};
  ta::BufferRecord amplRecord{s.ampl.data(), Format<float>::kFlags, 0, kSmallBlock};
  ta::BufferRecord outRecord{s.out.data(), Format<float>::kFlags, 0, kSmallBlock};
  ta::BufferRecord* inputs[2] = {&phaseRecord, &amplRecord};
  ta::BufferRecord* outputs[1] = {&outRecord};
  double with = 0, without = 0, blocks = 0;
  volatile double numerator = 1.0;
  for (auto _ : state) {
    Clock::time_point t = Clock::now();
    for (int i = 0; i < kCalls; ++i) {
      const quivlet::FpGuard env;
      numerator = numerator / 3.0;
    }
    const double guarded = Since(t);
    with += guarded;
    for (int i = 0; i < kCalls; ++i) numerator = numerator / 3.0;
    without += Since(t);
    for (int i = 0; i < kBlocks; ++i) {
      benchmark::DoNotOptimize(qhost::ops::Process(effect, inputs, outputs, 0));
    }
    benchmark::ClobberMemory();
    blocks += Since(t);
    state.SetIterationTime(guarded);
  }
  const double calls = static_cast<double>(state.iterations()) * kCalls;
  const double guard = (with - without) / calls;
  const double block = blocks / (static_cast<double>(state.iterations()) * kBlocks);
  state.counters["guard_ns"] = guard * 1e9;
  state.counters["block_ns"] = block * 1e9;
  state.counters["guard_share"] = guard / block;
}

/// The smallest of the repetitions beside their mean: on a shared machine
/// the other loads only ever add time.
double Smallest(const std::vector<double>& v) {
  return *std::min_element(v.begin(), v.end());
}

void Starts(benchmark::internal::Benchmark* b) {
  b->ArgName("counter")->Arg(0)->Arg(kTwelveHours)->UseManualTime();
  b->ComputeStatistics("min", Smallest);
}

void BlockSizes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"counter", "block"})->UseManualTime()->ComputeStatistics("min", Smallest);
  for (const int64_t start : {int64_t{0}, kTwelveHours}) {
    for (const int64_t block : {1, 16, 64, 256, 4096}) b->Args({start, block});
  }
}

void KernelStarts(benchmark::internal::Benchmark* b) {
  // The build by its number: 0 SSE2, 1 AVX2, 2 AVX-512.
  b->ArgNames({"counter", "isa"})->UseManualTime()->ComputeStatistics("min", Smallest);
  for (const int64_t start : {int64_t{0}, kTwelveHours}) {
    for (const KernelIsa isa : quivlet::dsp::kKernelIsas)
      b->Args({start, static_cast<int64_t>(isa)});
  }
}

BENCHMARK(BM_Process<int16_t>)->Apply(Starts);
BENCHMARK(BM_Process<int32_t>)->Apply(Starts);
BENCHMARK(BM_Process<float>)->Apply(Starts);
BENCHMARK(BM_Process<double>)->Apply(Starts);
BENCHMARK(BM_Blocks<int16_t>)->Apply(BlockSizes);
BENCHMARK(BM_Blocks<int32_t>)->Apply(BlockSizes);
BENCHMARK(BM_Blocks<float>)->Apply(BlockSizes);
BENCHMARK(BM_Blocks<double>)->Apply(BlockSizes);
BENCHMARK(BM_Kernel<int16_t>)->Apply(KernelStarts);
BENCHMARK(BM_Kernel<int32_t>)->Apply(KernelStarts);
BENCHMARK(BM_Kernel<float>)->Apply(KernelStarts);
BENCHMARK(BM_Kernel<double>)->Apply(KernelStarts);
BENCHMARK(BM_FpGuard)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
