// Effects driven from several threads, as a host with a processing thread
// and a user-interface thread drives them. Meant to run under
// ThreadSanitizer (tsan preset, label "threads"), where any data race aborts
// the test; in the other configurations they still check every result.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "host/core/Block.h"
#include "host/core/Effect.h"
#include "host/core/Operations.h"
#include "host/reference/PitchRules.h"
#include "host/reference/SampleFormats.h"
#include "tests/support/LockFreeHost.h"
#include "tests/support/ModuleFixture.h"
#include "tests/support/StartBarrier.h"

namespace {

namespace ops = qhost::ops;
using qhost::Block;
using qtest::LockFreeHost;
using qtest::StartBarrier;
namespace ref = qhost::reference;
using ref::SampleFormat;

/// A block of `count` samples in `format`: phase a slow ramp (0 on integer
/// pins), amplitude `amplitude`.
std::unique_ptr<Block> MakeBlock(SampleFormat format, int32_t count, double amplitude) {
  auto block = std::make_unique<Block>(format, count);
  for (std::size_t i = 0; i < static_cast<std::size_t>(count); ++i) {
    block->phase.Set(i, ref::Info(format).isInteger ? 0 : 0.001 * static_cast<double>(i));
    block->ampl.Set(i, amplitude);
  }
  return block;
}

/// A pin format record offering `flags`.
std::array<uint8_t, ta::kPinFormatRecordSize> FormatRecord(uint32_t flags) {
  std::array<uint8_t, ta::kPinFormatRecordSize> record{};
  std::memcpy(record.data() + offsetof(ta::PinFormatRecord, flags), &flags, sizeof(flags));
  return record;
}

TEST(ThreadSoak, OneEffectRendersWhileTwoThreadsChangeEverySetting) {
  qhost::Module module(qtest::ModulePath());
  LockFreeHost host;
  qhost::Effect effect(module, &LockFreeHost::Callback, &host);
  void* const e = effect.get();

  constexpr int kBlocks = 40000;
  constexpr int32_t kCount = 256;
  constexpr int64_t kMaxRounds = 1'000'000;
  std::atomic<bool> done{false};
  std::atomic<int64_t> propertyRounds{0}, settingRounds{0};
  std::atomic<int64_t> unwrittenOrOutOfRange{0}, badReadBacks{0}, badResults{0};
  StartBarrier start(3);

  // The processing thread: every format in turn; every sample must be written
  // and lie within the amplitude (the output is prefilled with a pattern far
  // outside it in every format).
  std::thread renderer([&] {
    std::vector<std::unique_ptr<Block>> blocks;
    for (const ref::FormatInfo& f : ref::kFormats) {
      blocks.push_back(MakeBlock(f.format, kCount, f.isInteger ? 1000.0 : 1.0));
    }
    start.ArriveAndWait();
    for (int i = 0; i < kBlocks; ++i) {
      if (i % 97 == 0) ops::Reset(e);
      Block& block = *blocks[static_cast<std::size_t>(i) % blocks.size()];
      block.out.FillBytes(0x5A);
      if (block.Run(e) != 1) ++badResults;
      const double limit = ref::Info(block.out.format()).isInteger ? 1000.0 : 1.0;
      for (std::size_t k = 0; k < static_cast<std::size_t>(kCount); ++k) {
        if (!(std::fabs(block.out.Get(k)) <= limit)) ++unwrittenOrOutOfRange;
      }
    }
    done = true;
  });

  // The user-interface thread: sets every property and reads each back. It
  // is the only writer of the pitch, so what it reads back is what it set.
  std::thread properties([&] {
    const double frequencies[] = {220.0, 1000.0, 20000.0, 0.0, 440.0, ref::kHighestFrequency, 3.5};
    const std::array<double, 3> pitches[] = {
        {4, 9, 0}, {12.7, 5.5, -70}, {-11, 0, -50}, {9, 11, 50}, {5, 0, 0}};
    const auto accepted = FormatRecord(ta::kPinFloat32 | ta::kPinCompanionA);
    const auto refused = FormatRecord(0x6C);
    start.ArriveAndWait();
    for (int64_t round = 0; !done && round < kMaxRounds; ++round) {
      int32_t mute = static_cast<int32_t>(round % 5 == 0);
      ops::SetProperty(e, 1, &mute);
      double f = frequencies[round % std::size(frequencies)];
      ops::SetProperty(e, 2, &f);
      double readFrequency = -1;
      ops::GetProperty(e, 2, &readFrequency);
      const double limited = ref::LimitFrequency(f);
      if (readFrequency != limited) ++badReadBacks;
      std::array<double, 3> pitch = pitches[round % std::size(pitches)];
      ops::SetProperty(e, 3, pitch.data());
      std::array<double, 3> readPitch{};
      ops::GetProperty(e, 3, readPitch.data());
      for (std::size_t i = 0; i < 3; ++i) {
        if (readPitch[i] < ref::kLowestNote[i] || readPitch[i] > ref::kHighestNote[i]) {
          ++badReadBacks;
        }
      }
      auto record = round % 2 == 0 ? accepted : refused;
      ops::SetProperty(e, 0, record.data());
      std::array<uint8_t, ta::kPinFormatRecordSize> readFormat{};
      if (ops::GetProperty(e, 0, readFormat.data()) != 1 || readFormat != accepted) ++badReadBacks;
      int32_t readMute = -1;
      ops::GetProperty(e, 1, &readMute);
      if (readMute != mute) ++badReadBacks;
      ++propertyRounds;
    }
  });

  // The host's settings thread: sample rate (0 among them: silent blocks),
  // pin data type, pin format queries and registration, with reads of the
  // properties the other thread is changing.
  std::thread settings([&] {
    const int32_t rates[] = {44100, 48000, 0, 96000, 22050};
    const int32_t types[] = {ta::kPinFloat32, ta::kPinInt16, ta::kPinFloat64, ta::kPinInt32};
    start.ArriveAndWait();
    for (int64_t round = 0; !done && round < kMaxRounds; ++round) {
      ops::SampleRateChanged(e, rates[round % std::size(rates)], 1);
      const int32_t type = types[round % std::size(types)];
      ops::PinTypeChanged(e, type, 1);
      ta::PinFormatInfo info{};
      if (ops::GetPinFormat(e, 0, 1, &info) != 1) ++badResults;
      if (info.pinType != type) ++badReadBacks;  // only this thread changes it
      double frequency = -1;
      ops::GetProperty(e, 2, &frequency);
      if (!(frequency >= ref::kLowestFrequency * 0.97 &&
            frequency <= ref::kHighestFrequency * 1.0001)) {
        ++badReadBacks;
      }
      std::array<double, 3> pitch{};
      ops::GetProperty(e, 3, pitch.data());
      if (pitch[1] < 0 || pitch[1] > 11) ++badReadBacks;
      auto record = FormatRecord(ta::kPinFloat64);
      if (ops::RequestPinFormat(e, 0, 0, record.data()) != 0) ++badResults;
      if (round % 64 == 0) ops::RegisterProperties(e);
      ++settingRounds;
    }
  });

  renderer.join();
  properties.join();
  settings.join();
  std::printf(
      "soak: %d blocks of %d samples, %lld property rounds, %lld setting rounds, %lld "
      "host calls\n",
      kBlocks, kCount, static_cast<long long>(propertyRounds.load()),
      static_cast<long long>(settingRounds.load()), static_cast<long long>(host.Total()));
  EXPECT_EQ(unwrittenOrOutOfRange.load(), 0);
  EXPECT_EQ(badReadBacks.load(), 0);
  EXPECT_EQ(badResults.load(), 0);
  EXPECT_GT(propertyRounds.load(), 0);
  EXPECT_GT(settingRounds.load(), 0);
}

// ---- Many effects ------------------------------------------------------------

struct RenderPlan {
  SampleFormat format;
  int32_t rate;
  double frequency;
  double amplitude;
};

/// Renders a fixed run of blocks of varied sizes on a new effect and returns
/// every output byte.
std::vector<uint8_t> Render(const qhost::Module& module, const RenderPlan& plan, int index) {
  LockFreeHost host(static_cast<int32_t>(ref::Info(plan.format).flag), plan.rate);
  qhost::Effect effect(module, &LockFreeHost::Callback, &host);
  double frequency = plan.frequency;
  ops::SetProperty(effect.get(), 2, &frequency);
  ops::Reset(effect.get());
  std::vector<uint8_t> rendered;
  for (int b = 0; b < 120; ++b) {
    const int32_t count = (index * 37 + b * 53) % 700 + 1;
    auto block = MakeBlock(plan.format, count, plan.amplitude);
    for (std::size_t i = 0; i < static_cast<std::size_t>(count); ++i) {
      block->phase.Set(i, std::sin(0.01 * (b + index) * static_cast<double>(i)));
    }
    block->Run(effect.get());
    const auto& bytes = block->out.bytes();
    rendered.insert(rendered.end(), bytes.begin(),
                    bytes.begin() + count * static_cast<int32_t>(ref::Info(plan.format).bytes));
  }
  return rendered;
}

TEST(ThreadSoak, EffectsOnSeparateThreadsRenderAsTheyDoAlone) {
  qhost::Module module(qtest::ModulePath());
  constexpr int kEffects = 8;
  std::vector<RenderPlan> plans;
  const int32_t rates[] = {44100, 48000, 96000, 22050};
  for (int i = 0; i < kEffects; ++i) {
    const ref::FormatInfo& f = ref::kFormats[i % 4];
    plans.push_back({f.format, rates[(i / 2) % 4], 110.0 * (i + 1), f.isInteger ? 30000.0 : 0.75});
  }
  std::vector<std::vector<uint8_t>> alone;
  for (int i = 0; i < kEffects; ++i) alone.push_back(Render(module, plans[i], i));

  std::vector<std::vector<uint8_t>> together(kEffects);
  StartBarrier start(kEffects);
  std::vector<std::thread> threads;
  for (int i = 0; i < kEffects; ++i) {
    threads.emplace_back([&, i] {
      start.ArriveAndWait();
      together[i] = Render(module, plans[i], i);
    });
  }
  for (std::thread& t : threads) t.join();

  for (int i = 0; i < kEffects; ++i) {
    SCOPED_TRACE(i);
    ASSERT_FALSE(alone[i].empty());
    EXPECT_TRUE(std::any_of(alone[i].begin(), alone[i].end(), [](uint8_t x) { return x != 0; }))
        << "effect " << i << " rendered only zeros";
    EXPECT_TRUE(together[i] == alone[i]) << "effect " << i << " rendered differently on its thread";
  }
}

}  // namespace
