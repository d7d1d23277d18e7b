// The checks of lifetimes: many instances at once, each rendering as it
// would alone, and thousands of create/use/destroy cycles.
#include <memory>
#include <vector>

#include "host/reference/SampleFormats.h"
#include "host/validate/CheckHelpers.h"
#include "host/validate/Checks.h"
#include "host/validate/GuardedBlock.h"
#include "host/validate/Instance.h"

namespace qhost::validate {

void CheckManyInstances(CheckContext& ctx) {
  constexpr int kCount = 48;
  constexpr std::size_t kBlock = 256;
  constexpr int kBlocks = 6;
  struct Setup {
    SampleFormat format;
    double frequency;
    int32_t mute;
  };
  auto setupOf = [](int i) {
    return Setup{kFormats[i % 4].format, 30.0 * (i + 1) + 0.25 * i, i % 7 == 3 ? 1 : 0};
  };
  auto input = [](int i, int block, bool phase) {
    return Noise(kBlock, phase ? 2.0 : 0.9, static_cast<uint32_t>(i * 100 + block * 2 + phase));
  };
  auto fill = [](Block& b, const Setup& s, const std::vector<double>& p,
                 const std::vector<double>& a) {
    for (std::size_t k = 0; k < kBlock; ++k) {
      b.phase.Set(k, p[k]);
      b.ampl.Set(k, a[k] * Info(s.format).fullScale);
    }
  };
  auto make = [&](int i) {
    const Setup s = setupOf(i);
    auto in = MakeInstance(ctx, static_cast<int32_t>(Info(s.format).flag), 44100);
    SetFrequency(in->e(), s.frequency);
    SetMute(in->e(), s.mute);
    ops::Reset(in->e());
    return in;
  };
  // Alone, one after the other.
  std::vector<Bytes> alone(kCount);
  for (int i = 0; i < kCount; ++i) {
    auto in = make(i);
    for (int block = 0; block < kBlocks; ++block) {
      Block b(setupOf(i).format, kBlock);
      fill(b, setupOf(i), input(i, block, true), input(i, block, false));
      b.Run(in->e());
      alone[i].insert(
          alone[i].end(), b.out.bytes().begin(),
          b.out.bytes().begin() + static_cast<std::ptrdiff_t>(kBlock * b.out.sampleBytes()));
    }
  }
  // All at once, blocks interleaved.
  std::vector<std::unique_ptr<Instance>> all;
  for (int i = 0; i < kCount; ++i) all.push_back(make(i));
  std::vector<Bytes> together(kCount);
  for (int block = 0; block < kBlocks; ++block) {
    for (int i = kCount - 1; i >= 0; --i) {
      Block b(setupOf(i).format, kBlock);
      fill(b, setupOf(i), input(i, block, true), input(i, block, false));
      b.Run(all[static_cast<std::size_t>(i)]->e());
      together[i].insert(
          together[i].end(), b.out.bytes().begin(),
          b.out.bytes().begin() + static_cast<std::ptrdiff_t>(kBlock * b.out.sampleBytes()));
    }
  }
  for (int i = 0; i < kCount; ++i) {
    ctx.Require(alone[i] == together[i],
                Msg("instance ", i, " of ", kCount, " (", Info(setupOf(i).format).name, ", ",
                    setupOf(i).frequency, " Hz) rendered differently beside the others"));
  }
}

void CheckLifecycle(CheckContext& ctx) {
  for (int cycle = 0; cycle < 3000; ++cycle) {
    HostRecorder recorder;
    recorder.sampleRateAnswer = 8000 + cycle;
    auto effect = ctx.NewEffect(recorder, cycle, Msg("LoadEffect returned null in cycle ", cycle));
    void* e = effect->get();
    if (cycle % 3 == 0) {
      SetFrequency(e, 100.0 + cycle);
      Block b(SampleFormat::kFloat32, 32);
      b.phase.Fill(0);
      b.ampl.Fill(1);
      b.Run(e);
    }
    if (cycle % 5 == 0) ops::RegisterProperties(e);
    recorder.Clear();
    if (cycle % 2 == 0) {
      const int32_t r = effect->Unload();
      ctx.Require(r == 1, Msg("UnLoadEffect returned ", r, " in cycle ", cycle));
    } else {
      void* back = ops::Destroy(effect->Release(), ta::kDestroyFree);
      ctx.Require(back == e, Msg("Destroy(1) did not return the object in cycle ", cycle));
    }
    ctx.Require(recorder.CallCount() == 0,
                Msg("destroying the effect called the host in cycle ", cycle));
  }
}

}  // namespace qhost::validate
