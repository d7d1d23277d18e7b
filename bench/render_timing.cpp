// render_timing [MODULE]: the render benchmark for builds without Google
// Benchmark, chiefly the shipped DLL under wine. For each sample format and
// counter regime (just after Reset, 12 hours in) it times Process through
// the loaded module, each kernel build linked in (0 where the processor
// lacks it), and the table oscillator of bench/TableOscillator.h built the
// same way, over the same inputs (8 blocks of 512 samples per measurement,
// 2000 measurements, the median reported), and prints ns per sample and the
// ratios to the table. Pin it to one core (e.g. taskset -c N wine ...).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/RenderSignals.h"
#include "bench/TableOscillator.h"
#include "host/core/Effect.h"
#include "host/core/HostRecorder.h"
#include "host/core/Module.h"
#include "host/core/Operations.h"
#include "plugin/dsp/RenderKernels.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace qbench;
using quivlet::dsp::KernelIsa;

constexpr int kMeasurements = 2000;

/// Median over kMeasurements of `run`'s time, in ns per sample.
template <class F>
double Median(F&& run) {
  std::vector<double> ns(kMeasurements);
  for (double& v : ns) {
    const Clock::time_point t0 = Clock::now();
    run();
    v = std::chrono::duration<double, std::nano>(Clock::now() - t0).count() / kSamples;
  }
  std::nth_element(ns.begin(), ns.begin() + kMeasurements / 2, ns.end());
  return ns[kMeasurements / 2];
}

/// A kernel's time where this processor cannot run the build.
constexpr double kNotRun = -1.0;

/// A time in ns as a five-character column, "-" for kNotRun.
struct Column {
  explicit Column(double ns) {
    if (ns == kNotRun) {
      std::snprintf(text, sizeof text, "%5s", "-");
    } else {
      std::snprintf(text, sizeof text, "%5.2f", ns);
    }
  }
  char text[16];
};

template <class T>
void Time(const char* name, void* effect, uint32_t start, const char* regime) {
  Signals<T> s(start);
  ta::BufferRecord phaseRecord{nullptr, Format<T>::kFlags, 0, kBlock};
  ta::BufferRecord amplRecord{nullptr, Format<T>::kFlags, 0, kBlock};
  ta::BufferRecord outRecord{nullptr, Format<T>::kFlags, 0, kBlock};
  ta::BufferRecord* inputs[2] = {&phaseRecord, &amplRecord};
  ta::BufferRecord* outputs[1] = {&outRecord};
  TableOscillator table(kFrequency / kRate * TableOscillator::kPoints);
  const std::atomic<double> frequency{kFrequency};

  const double process = Median([&] {
    SetCounter(effect, start, inputs);  // a few calls, against 8 rendered blocks
    for (int32_t b = 0; b < kBlocks; ++b) {
      phaseRecord.data = s.phase.data() + b * kBlock;
      amplRecord.data = s.ampl.data() + b * kBlock;
      outRecord.data = s.out.data() + b * kBlock;
      qhost::ops::Process(effect, inputs, outputs, 0);
    }
  });
  const auto kernel = [&](KernelIsa isa) {
    if (!quivlet::dsp::Runs(isa)) return kNotRun;
    const quivlet::dsp::Kernel<T> k = quivlet::dsp::KernelFor<T>(isa);
    return Median([&] {
      k(reinterpret_cast<const unsigned char*>(s.phase.data()),
        reinterpret_cast<const unsigned char*>(s.ampl.data()),
        reinterpret_cast<unsigned char*>(s.out.data()), kSamples, start, kRate, frequency);
    });
  };
  const double sse2 = kernel(KernelIsa::kSse2);
  const double avx2 = kernel(KernelIsa::kAvx2);
  const double avx512 = kernel(KernelIsa::kAvx512);
  const double tabled = Median([&] {
    for (int32_t b = 0; b < kBlocks; ++b) {
      const int32_t at = b * kBlock;
      table.Render(s.phase.data() + at, s.ampl.data() + at, s.out.data() + at, kBlock);
    }
  });
  std::printf(
      "%-7s %-5s Process %5.2f  SSE2 %5.2f  AVX2 %s  AVX-512 %s  table %5.2f  "
      "Process/table %4.2f  SSE2/table %4.2f\n",
      name, regime, process, sse2, Column(avx2).text, Column(avx512).text, tabled, process / tabled,
      sse2 / tabled);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string path = argc > 1 ? argv[1] : QUIVLET_MODULE_PATH;
  qhost::Module module(path);
  qhost::HostRecorder recorder;
  recorder.sampleRateAnswer = kRate;
  qhost::Effect effect(module, recorder);
  std::printf("%s, Process on the %s kernel; ns per sample, medians\n", path.c_str(),
              quivlet::dsp::NameOf(quivlet::dsp::WidestIsa()));
  for (const auto& [start, regime] :
       {std::pair{0u, "reset"}, std::pair{static_cast<uint32_t>(kTwelveHours), "12h"}}) {
    Time<int16_t>("int16", effect.get(), start, regime);
    Time<int32_t>("int32", effect.get(), start, regime);
    Time<float>("float32", effect.get(), start, regime);
    Time<double>("float64", effect.get(), start, regime);
  }
  return 0;
}
