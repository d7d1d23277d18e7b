// The inputs both render benchmarks feed the module and its yardsticks:
// blocks of 512 samples at 48 kHz and 440 Hz, phase inputs of a few radians
// (whole radians for the integer formats), amplitudes near full scale.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "host/core/Operations.h"
#include "sdk/TARecords.h"

namespace qbench {

constexpr int32_t kRate = 48000;
constexpr double kFrequency = 440.0;  // the effect's initial pitch
constexpr int32_t kBlock = 512;
constexpr int32_t kBlocks = 8;
constexpr int32_t kSamples = kBlock * kBlocks;
constexpr double kTwoPi = 6.283185307179586;
constexpr int64_t kTwelveHours = int64_t{kRate} * 3600 * 12;  // 2073600000 samples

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

/// Inputs and outputs of one measurement, and the arguments the module
/// computes from them.
template <class T>
struct Signals {
  explicit Signals(uint32_t start)
      : phase(kSamples),
        ampl(kSamples, Format<T>::Ampl()),
        out(kSamples),
        args(kSamples),
        sines(kSamples) {
    std::mt19937 g(42);
    for (T& p : phase) p = Format<T>::Phase(g);
    for (int32_t i = 0; i < kSamples; ++i) {
      const double t = static_cast<int32_t>(start + static_cast<uint32_t>(i));
      args[i] =
          t / static_cast<double>(kRate) * kTwoPi * kFrequency + static_cast<double>(phase[i]);
    }
  }
  std::vector<T> phase, ampl, out;
  std::vector<double> args, sines;
};

/// Moves the effect's counter to `start`: Reset, then blocks with no output
/// data, which advance the counter without rendering.
inline void SetCounter(void* effect, uint32_t start, ta::BufferRecord** inputs) {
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

}  // namespace qbench
