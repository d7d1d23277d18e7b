// Cost of rendering through the loaded module, as a host calls it, next to
// what a synthesizer would otherwise spend on its oscillator.
//
// Each iteration renders 8 blocks of 512 samples at 48 kHz and 440 Hz from
// a fixed counter (just after Reset, or 12 hours in, past 2^31), then, over
// the same inputs, in the same format:
//   table   a table oscillator (TableOscillator.h: 8192 points, linear
//           interpolation, phase accumulator plus the phase input);
//   sleef   SLEEF's 1-ulp AVX2 sine over the arguments the module computes
//           (where libsleef and AVX2 exist);
//   std_sin the C library's sin over the same arguments.
// Each is timed on its own within the iteration, so clock drift and
// frequency scaling affect all alike. Reported per benchmark:
//   ns_per_sample                 Process (or the kernel), per sample
//   table_ns_per_sample, sleef_ns_per_sample, std_sin_ns_per_sample
//   vs_table, vs_sleef, vs_std_sin  Process time over the other's time
// BM_Process goes through the module's exports and Process (the kernel it
// picks: AVX2 where the processor has it); BM_Kernel calls each kernel build
// directly (linked in), to show the SSE2 kernel on an AVX2 processor.
// BM_FpGuard weighs the floating-point environment each entry sets against
// a 256-sample block.
// The module is $QUIVLET_MODULE when set, else the one built alongside.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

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

#if QUIVLET_HAVE_SLEEF
bool HaveSleef() {
  return __builtin_cpu_supports("avx2") != 0;
}
#endif

/// Runs the three yardsticks over `s` after the subject, adding their times.
template <class T>
void RunYardsticks(Signals<T>& s, qbench::TableOscillator& table, Seconds& seconds) {
  Clock::time_point t = Clock::now();
  for (int32_t b = 0; b < kBlocks; ++b) {
    const int32_t at = b * kBlock;
    table.Render(s.phase.data() + at, s.ampl.data() + at, s.out.data() + at, kBlock);
  }
  benchmark::ClobberMemory();
  seconds.table += Since(t);
#if QUIVLET_HAVE_SLEEF
  if (HaveSleef()) {
    qbench::SleefSines(s.args.data(), s.sines.data(), kSamples);
    benchmark::ClobberMemory();
    seconds.sleef += Since(t);
  }
#endif
  for (int32_t i = 0; i < kSamples; ++i) s.sines[i] = std::sin(s.args[i]);
  benchmark::ClobberMemory();
  seconds.stdSin += Since(t);
  benchmark::DoNotOptimize(s.out.data());
  benchmark::DoNotOptimize(s.sines.data());
}

void Report(benchmark::State& state, const Seconds& s) {
  const double samples = static_cast<double>(state.iterations()) * kSamples;
  state.counters["ns_per_sample"] = s.subject * 1e9 / samples;
  state.counters["table_ns_per_sample"] = s.table * 1e9 / samples;
  state.counters["std_sin_ns_per_sample"] = s.stdSin * 1e9 / samples;
  state.counters["vs_table"] = s.subject / s.table;
  state.counters["vs_std_sin"] = s.subject / s.stdSin;
  if (s.sleef > 0) {
    state.counters["sleef_ns_per_sample"] = s.sleef * 1e9 / samples;
    state.counters["vs_sleef"] = s.subject / s.sleef;
  }
  state.SetItemsProcessed(static_cast<int64_t>(samples));
}

template <class T>
void BM_Process(benchmark::State& state) {
  const auto start = static_cast<uint32_t>(state.range(0));
  void* effect = TheRig().effect->get();
  Signals<T> s(start);
  ta::BufferRecord phaseRecord{nullptr, Format<T>::kFlags, 0, kBlock};
  ta::BufferRecord amplRecord{nullptr, Format<T>::kFlags, 0, kBlock};
  ta::BufferRecord outRecord{nullptr, Format<T>::kFlags, 0, kBlock};
  ta::BufferRecord* inputs[2] = {&phaseRecord, &amplRecord};
  ta::BufferRecord* outputs[1] = {&outRecord};
  qbench::TableOscillator table(kFrequency / kRate * qbench::TableOscillator::kPoints);

  Seconds seconds;
  for (auto _ : state) {
    SetCounter(effect, start, inputs);
    Clock::time_point t = Clock::now();
    for (int32_t b = 0; b < kBlocks; ++b) {
      phaseRecord.data = s.phase.data() + b * kBlock;
      amplRecord.data = s.ampl.data() + b * kBlock;
      outRecord.data = s.out.data() + b * kBlock;
      benchmark::DoNotOptimize(qhost::ops::Process(effect, inputs, outputs, 0));
    }
    benchmark::ClobberMemory();
    const double process = Since(t);
    seconds.subject += process;
    state.SetIterationTime(process);
    RunYardsticks(s, table, seconds);
  }
  Report(state, seconds);
}

template <class T>
void BM_Kernel(benchmark::State& state) {
  const auto start = static_cast<uint32_t>(state.range(0));
  const bool avx2 = state.range(1) != 0;
  if (avx2 && !quivlet::dsp::HaveAvx2()) {
    state.SkipWithError("no AVX2 on this processor");
    return;
  }
  const quivlet::dsp::Kernel<T> kernel = quivlet::dsp::KernelFor<T>(avx2);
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
    RunYardsticks(s, table, seconds);
  }
  Report(state, seconds);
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

void Starts(benchmark::internal::Benchmark* b) {
  b->ArgName("counter")->Arg(0)->Arg(kTwelveHours)->UseManualTime();
}

void KernelStarts(benchmark::internal::Benchmark* b) {
  b->ArgNames({"counter", "avx2"})->UseManualTime();
  for (const int64_t start : {int64_t{0}, kTwelveHours}) {
    b->Args({start, 0});
    b->Args({start, 1});
  }
}

BENCHMARK(BM_Process<int16_t>)->Apply(Starts);
BENCHMARK(BM_Process<int32_t>)->Apply(Starts);
BENCHMARK(BM_Process<float>)->Apply(Starts);
BENCHMARK(BM_Process<double>)->Apply(Starts);
BENCHMARK(BM_Kernel<int16_t>)->Apply(KernelStarts);
BENCHMARK(BM_Kernel<int32_t>)->Apply(KernelStarts);
BENCHMARK(BM_Kernel<float>)->Apply(KernelStarts);
BENCHMARK(BM_Kernel<double>)->Apply(KernelStarts);
BENCHMARK(BM_FpGuard)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
