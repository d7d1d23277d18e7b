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

namespace {

constexpr int kManyInstances = 48;
constexpr std::size_t kManyBlock = 256;
constexpr int kManyBlocks = 6;

/// What instance `i` of the many renders: its format, pitch and Mute.
struct ManySetup {
  SampleFormat format;
  double frequency;
  int32_t mute;
};

// Neighbours differ in format and pitch, so state shared between instances would show. Instance 10
// gets kFormats[2], 30 x 11 + 2.5 = 332.5 Hz and is muted, as 10 % 7 is 3.
ManySetup SetupOf(int i) {
  return ManySetup{kFormats[i % 4].format, 30.0 * (i + 1) + 0.25 * i, i % 7 == 3 ? 1 : 0};
}

/// Instance `i` made and set up as SetupOf(i) says.
std::unique_ptr<Instance> MakeOneOfMany(CheckContext& ctx, int i) {
  const ManySetup s = SetupOf(i);
  auto in = MakeInstance(ctx, static_cast<int32_t>(Info(s.format).flag), 44100);
  SetFrequency(in->e(), s.frequency);
  SetMute(in->e(), s.mute);
  ops::Reset(in->e());
  return in;
}

/// Block `block` of instance `i` rendered on `e`, its output appended to
/// `out`.
void RenderOneOfMany(void* e, int i, int block, Bytes& out) {
  const ManySetup s = SetupOf(i);
  // The last argument differs for every instance, block and input: block 5 adds at most 11, well
  // below the step of 100 between instances. Both passes thus feed an instance the same input.
  const auto input = [&](bool phase) {
    return Noise(kManyBlock, phase ? 2.0 : 0.9, static_cast<uint32_t>(i * 100 + block * 2 + phase));
  };
  Block b(s.format, kManyBlock);
  const auto p = input(true);
  const auto a = input(false);
  for (std::size_t k = 0; k < kManyBlock; ++k) {
    b.phase.Set(k, p[k]);
    b.ampl.Set(k, a[k] * Info(s.format).fullScale);
  }
  b.Run(e);
  // Keeps the counted samples only; guard samples after them stay out of the comparison.
  out.insert(out.end(), b.out.bytes().begin(),
             b.out.bytes().begin() + static_cast<std::ptrdiff_t>(kManyBlock * b.out.sampleBytes()));
}

}  // namespace

void CheckManyInstances(CheckContext& ctx) {
  // Alone, one after the other.
  std::vector<Bytes> alone(kManyInstances);
  // Each instance is destroyed at the end of its turn, before the next is made, so none has
  // company here.
  for (int i = 0; i < kManyInstances; ++i) {
    auto in = MakeOneOfMany(ctx, i);
    for (int block = 0; block < kManyBlocks; ++block) RenderOneOfMany(in->e(), i, block, alone[i]);
  }
  // All at once, blocks interleaved.
  std::vector<std::unique_ptr<Instance>> all;
  for (int i = 0; i < kManyInstances; ++i) all.push_back(MakeOneOfMany(ctx, i));
  std::vector<Bytes> together(kManyInstances);
  for (int block = 0; block < kManyBlocks; ++block) {
    // Instances take turns in the reverse of their creation order, while each still gets its own
    // blocks in ascending order, as it did alone.
    for (int i = kManyInstances - 1; i >= 0; --i) {
      RenderOneOfMany(all[static_cast<std::size_t>(i)]->e(), i, block, together[i]);
    }
  }
  for (int i = 0; i < kManyInstances; ++i) {
    ctx.Require(alone[i] == together[i],
                Msg("instance ", i, " of ", kManyInstances, " (", Info(SetupOf(i).format).name,
                    ", ", SetupOf(i).frequency, " Hz) rendered differently beside the others"));
  }
}

void CheckLifecycle(CheckContext& ctx) {
  for (int cycle = 0; cycle < 3000; ++cycle) {
    // Declared before the effect, so it is destroyed after it and can still take calls during
    // destruction.
    HostRecorder recorder;
    recorder.sampleRateAnswer = 8000 + cycle;
    auto effect = ctx.NewEffect(recorder, cycle, Msg("LoadEffect returned null in cycle ", cycle));
    void* e = effect->get();
    // Periods 3, 5 and 2 mix the cases: cycle 15 renders, registers and ends through Destroy,
    // cycle 30 does the same but ends through Unload.
    if (cycle % 3 == 0) {
      SetFrequency(e, 100.0 + cycle);
      Block b(SampleFormat::kFloat32, 32);
      b.phase.Fill(0);
      b.ampl.Fill(1);
      b.Run(e);
    }
    if (cycle % 5 == 0) ops::RegisterProperties(e);
    // Drops the calls made by construction and use, so that the count below covers destruction
    // alone.
    recorder.Clear();
    if (cycle % 2 == 0) {
      const int32_t r = effect->Unload();
      ctx.Require(r == 1, Msg("UnLoadEffect returned ", r, " in cycle ", cycle));
    } else {
      // From here on e serves only as an address to compare; the object behind it is gone.
      void* back = ops::Destroy(effect->Release(), ta::kDestroyFree);
      ctx.Require(back == e, Msg("Destroy(1) did not return the object in cycle ", cycle));
    }
    ctx.Require(recorder.CallCount() == 0,
                Msg("destroying the effect called the host in cycle ", cycle));
  }
}

}  // namespace qhost::validate
