// The checks of long and slow runs: millions of blocks on one instance,
// which show what a module does only now and then, and the time Process
// takes for large arguments and in each sample format, against the time it
// takes for small ones and in the fastest: a path many times slower than
// the usual one misses a host's deadline long after the start.
//
// Times are the least of many runs, each kind of block timed in turn, so
// that a loaded machine, which only ever adds time, does not decide them.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "host/validate/CheckHelpers.h"
#include "host/validate/Checks.h"
#include "host/validate/GuardedBlock.h"
#include "host/validate/GuardedBytes.h"
#include "host/validate/Instance.h"
#include "host/validate/ReferenceComparison.h"

namespace qhost::validate {

namespace {

/// The bound of a ratio of times: a path this much slower than the usual
/// one is a deadline missed, however fast the machine. Generous: the module
/// is 10 (x86-64) to 14 (i686) times slower for arguments of 2^20 to 2^40,
/// since beyond 2^35, a quarter of that range, its exact reduction runs a
/// lane at a time, some 50 times as long as its vector path.
constexpr double kSlowerBound = 32;
constexpr std::size_t kTimedSamples = 2048;
constexpr int kTimedRuns = 31;

/// The least time of `runs` runs of each block, in turn, from counter 0,
/// seconds.
std::vector<double> LeastTimes(
    void* e, const std::vector<std::unique_ptr<RecordsAsTheyStandBlock>>& blocks) {
  std::vector<double> least(blocks.size(), std::numeric_limits<double>::infinity());
  for (int run = 0; run < kTimedRuns; ++run) {
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      ops::Reset(e);
      const auto start = std::chrono::steady_clock::now();
      blocks[i]->Run(e);
      const auto end = std::chrono::steady_clock::now();
      least[i] = std::min(least[i], std::chrono::duration<double>(end - start).count());
    }
  }
  return least;
}

/// A block of `f` whose phases are `phase`, amplitude 1 (full scale for
/// the integers).
std::unique_ptr<RecordsAsTheyStandBlock> TimedBlock(const FormatInfo& f,
                                                    const std::vector<double>& phase) {
  auto block = std::make_unique<RecordsAsTheyStandBlock>(f.format, phase.size());
  for (std::size_t i = 0; i < phase.size(); ++i) {
    block->phase.Set(i, phase[i]);
    block->ampl.Set(i, f.isInteger ? f.fullScale : 1.0);
  }
  return block;
}

std::string Micro(double seconds) {
  char text[32];
  std::snprintf(text, sizeof(text), "%.2f us", seconds * 1e6);
  return text;
}

std::string Ratio(double r) {
  char text[32];
  std::snprintf(text, sizeof(text), "%.1f", r);
  return text;
}

}  // namespace

void CheckLongRun(CheckContext& ctx) {
  // 2^22 blocks of one sample, every 2^16th one of 16 samples judged
  // against the reference. At 1000.5 Hz, a second of samples taken off the
  // counter turns the sine's sign. The one-sample blocks' records are
  // passed as they stand, and the runner's second pass (the guard pages
  // before the areas) runs the first 2^17 blocks only.
  constexpr int kJudgedEvery = 1 << 16;
  const int kCalls = CurrentGuardSide() == GuardSide::kAfterEnd ? 1 << 22 : 2 * kJudgedEvery;
  constexpr std::size_t kJudged = 16;
  const FormatInfo& f = Info(SampleFormat::kFloat64);
  auto in = MakeInstance(ctx, ta::kPinFloat64, 48000);
  void* e = in->e();
  SetFrequency(e, 1000.5);
  ops::Reset(e);
  Track track{0, 48000, 1000.5};
  RecordsAsTheyStandBlock one(f.format, 1);
  one.phase.Set(0, 0.25);
  one.ampl.Set(0, 1.0);
  for (int call = 1; call <= kCalls; ++call) {
    if (call % kJudgedEvery != 0) {
      one.Run(e);
      ++track.counter;
      continue;
    }
    Block judged(f.format, kJudged);
    judged.SetInputs(Noise(kJudged, 3.0, static_cast<uint32_t>(call)),
                     Noise(kJudged, 1.0, static_cast<uint32_t>(call) + 1));
    judged.Run(e);
    CompareToReference(ctx, Msg("block ", call, " of 16 samples, counter ", track.counter),
                       f.format, track, judged.phase, judged.ampl, judged.out, kJudged);
  }
  ctx.Note(Msg(kCalls, " blocks on one instance, the counter at ", track.counter));
}

void CheckRenderTiming(CheckContext& ctx) {
  auto in = MakeInstance(ctx, ta::kPinFloat64, 48000);
  void* e = in->e();
  // Arguments below 2^10 against 2^20 to 2^40, both signs, in float64.
  std::mt19937 gen(31);
  std::uniform_real_distribution<double> unit(0, 1);
  std::vector<double> small(kTimedSamples), large(kTimedSamples);
  for (std::size_t i = 0; i < kTimedSamples; ++i) {
    const double sign = unit(gen) < 0.5 ? -1 : 1;
    small[i] = sign * 1000 * unit(gen);
    large[i] = sign * std::exp2(20 + 20 * unit(gen));
  }
  const FormatInfo& f64 = Info(SampleFormat::kFloat64);
  std::vector<std::unique_ptr<RecordsAsTheyStandBlock>> byArgument;
  byArgument.push_back(TimedBlock(f64, small));
  byArgument.push_back(TimedBlock(f64, large));
  const std::vector<double> a = LeastTimes(e, byArgument);
  const double argumentRatio = a[1] / a[0];
  ctx.Note(Msg("float64 blocks of ", kTimedSamples, ", arguments 2^20 to 2^40 against below 2^10: ",
               Micro(a[1]), " against ", Micro(a[0]), " (", Ratio(argumentRatio), " times)"));
  ctx.Require(
      argumentRatio <= kSlowerBound,
      Msg("Process takes ", Ratio(argumentRatio), " times as long for arguments of 2^20 to ",
          "2^40 as below 2^10 (float64 blocks of ", kTimedSamples, ": ", Micro(a[1]), " against ",
          Micro(a[0]), ", the least of ", kTimedRuns, " runs each); a deadline allows ",
          Ratio(kSlowerBound), " at most"));
  // Every format, phases within 3 (whole radians for the integers).
  std::vector<std::unique_ptr<RecordsAsTheyStandBlock>> byFormat;
  for (const FormatInfo& f : kFormats) {
    std::vector<double> phase(kTimedSamples);
    for (double& p : phase) p = f.isInteger ? std::floor(6 * unit(gen)) - 3 : 6 * unit(gen) - 3;
    byFormat.push_back(TimedBlock(f, phase));
  }
  const std::vector<double> t = LeastTimes(e, byFormat);
  const auto slowest = std::max_element(t.begin(), t.end()) - t.begin();
  const auto fastest = std::min_element(t.begin(), t.end()) - t.begin();
  const double formatRatio = t[slowest] / t[fastest];
  const std::string formats =
      Msg(kFormats[slowest].name, " against ", kFormats[fastest].name, " (blocks of ",
          kTimedSamples, ": ", Micro(t[slowest]), " against ", Micro(t[fastest]));
  ctx.Note(Msg("the slowest format against the fastest: ", formats, ", ", Ratio(formatRatio),
               " times)"));
  ctx.Require(
      formatRatio <= kSlowerBound,
      Msg("Process takes ", Ratio(formatRatio), " times as long in ", formats, ", the least of ",
          kTimedRuns, " runs each); a deadline allows ", Ratio(kSlowerBound), " at most"));
}

}  // namespace qhost::validate
