// Cost of rendering one block through the loaded module, as a host calls it,
// next to a bare loop of std::sin over the very same phases.
//
// Each iteration renders one block of 512 samples at 48 kHz and 440 Hz from
// a fixed counter (just after Reset, or 12 hours in), then runs the bare
// loop; both are timed separately within the same iteration, so clock drift
// and frequency scaling affect both alike. Reported per benchmark:
//   ns_per_sample       Process, per sample
//   bare_ns_per_sample  the bare sine loop, per sample
//   ratio               Process time / bare loop time
// The module is $QUIVLET_MODULE when set, else the one built alongside.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Effect.h"
#include "HostRecorder.h"
#include "Module.h"
#include "Operations.h"

namespace {

constexpr int32_t kRate = 48000;
constexpr double kFrequency = 440.0;  // the effect's initial pitch
constexpr int32_t kBlock = 512;
constexpr double kTwoPi = 6.283185307179586;
constexpr int64_t kTwelveHours = int64_t{kRate} * 3600 * 12;  // 2073600000 samples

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

template <class T>
struct Format;
template <>
struct Format<int16_t> {
  static constexpr uint32_t kFlags = 0x08;
  static int16_t Phase(std::mt19937& g) { return static_cast<int16_t>(g() % 7) - 3; }
  static int16_t Ampl() { return 20000; }
};
template <>
struct Format<int32_t> {
  static constexpr uint32_t kFlags = 0x04;
  static int32_t Phase(std::mt19937& g) { return static_cast<int32_t>(g() % 7) - 3; }
  static int32_t Ampl() { return 1000000000; }
};
template <>
struct Format<float> {
  static constexpr uint32_t kFlags = 0x20;
  static float Phase(std::mt19937& g) { return std::uniform_real_distribution<float>(-1, 1)(g); }
  static float Ampl() { return 0.5f; }
};
template <>
struct Format<double> {
  static constexpr uint32_t kFlags = 0x40;
  static double Phase(std::mt19937& g) { return std::uniform_real_distribution<double>(-1, 1)(g); }
  static double Ampl() { return 0.5; }
};

/// Moves the effect's counter to `start`: Reset, then blocks with no output
/// data, which advance the counter without rendering.
void SetCounter(void* effect, uint32_t start, ta::BufferRecord** inputs) {
  qhost::ops::Reset(effect);
  ta::BufferRecord none{nullptr, 0x40, 0, 0};
  ta::BufferRecord* outputs[1] = {&none};
  while (start > 0) {
    const uint32_t step = start > 0x7FFFFFFFu ? 0x7FFFFFFFu : start;
    none.count = static_cast<int32_t>(step);
    qhost::ops::Process(effect, inputs, outputs, 0);
    start -= step;
  }
}

template <class T>
void BM_Process(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  const auto start = static_cast<uint32_t>(state.range(0));
  void* effect = TheRig().effect->get();

  std::mt19937 g(42);
  std::vector<T> phase(kBlock), ampl(kBlock, Format<T>::Ampl()), out(kBlock);
  for (T& p : phase) p = Format<T>::Phase(g);
  ta::BufferRecord phaseRecord{phase.data(), Format<T>::kFlags, 0, kBlock};
  ta::BufferRecord amplRecord{ampl.data(), Format<T>::kFlags, 0, kBlock};
  ta::BufferRecord outRecord{out.data(), Format<T>::kFlags, 0, kBlock};
  ta::BufferRecord* inputs[2] = {&phaseRecord, &amplRecord};
  ta::BufferRecord* outputs[1] = {&outRecord};

  // The bare loop's arguments: the phases the effect computes for this block.
  std::vector<double> args(kBlock), sines(kBlock);
  for (int32_t i = 0; i < kBlock; ++i) {
    const double t = static_cast<int32_t>(start + static_cast<uint32_t>(i));
    args[i] = t / static_cast<double>(kRate) * kTwoPi * kFrequency + static_cast<double>(phase[i]);
  }

  double processSeconds = 0;
  double bareSeconds = 0;
  for (auto _ : state) {
    SetCounter(effect, start, inputs);

    const auto t0 = Clock::now();
    const int32_t result = qhost::ops::Process(effect, inputs, outputs, 0);
    benchmark::ClobberMemory();
    const auto t1 = Clock::now();
    for (int32_t i = 0; i < kBlock; ++i) sines[i] = std::sin(args[i]);
    benchmark::ClobberMemory();
    const auto t2 = Clock::now();

    benchmark::DoNotOptimize(result);
    benchmark::DoNotOptimize(out.data());
    benchmark::DoNotOptimize(sines.data());
    const double process = std::chrono::duration<double>(t1 - t0).count();
    processSeconds += process;
    bareSeconds += std::chrono::duration<double>(t2 - t1).count();
    state.SetIterationTime(process);
  }

  const double samples = static_cast<double>(state.iterations()) * kBlock;
  state.counters["ns_per_sample"] = processSeconds * 1e9 / samples;
  state.counters["bare_ns_per_sample"] = bareSeconds * 1e9 / samples;
  state.counters["ratio"] = processSeconds / bareSeconds;
  state.SetItemsProcessed(static_cast<int64_t>(samples));
}

void Starts(benchmark::internal::Benchmark* b) {
  b->ArgName("counter")->Arg(0)->Arg(kTwelveHours)->UseManualTime();
}

BENCHMARK(BM_Process<int16_t>)->Apply(Starts);
BENCHMARK(BM_Process<int32_t>)->Apply(Starts);
BENCHMARK(BM_Process<float>)->Apply(Starts);
BENCHMARK(BM_Process<double>)->Apply(Starts);

}  // namespace

BENCHMARK_MAIN();
