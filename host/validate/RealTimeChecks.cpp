// The checks of the real-time rules and of memory: Process on every path
// calls neither the allocator nor the host nor anything that may block, and
// makes no system call, within a small stack; every entry sends only its
// own messages, and instances leave no memory in use when they end.
//
// The first two rules are the watch's (EntryWatch), which holds every call
// of every check to them; these checks drive every path and entry there is
// on purpose, so that a module that breaks a rule anywhere fails here, by
// name.
#include <array>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/core/AdvanceCounter.h"
#include "host/core/EntryObserver.h"
#include "host/reference/PropertyImages.h"
#include "host/validate/AllocationWatch.h"
#include "host/validate/CheckHelpers.h"
#include "host/validate/Checks.h"
#include "host/validate/GuardedBlock.h"
#include "host/validate/Instance.h"
#include "host/validate/SmallStack.h"
#include "host/validate/SystemCallTrap.h"

namespace qhost::validate {

namespace {

void RequireWatched(CheckContext& ctx) {
  ctx.Require(ActiveEntryObserver() != nullptr,
              "internal error: the check runs without the watch of the calls");
}

/// One block of `count` samples of seeded noise, phases within `range`.
void RenderNoise(void* e, const FormatInfo& f, std::size_t count, double range, uint32_t seed) {
  Block b(f.format, count);
  b.SetInputs(Noise(count, f.isInteger ? std::fmin(range, 6.0) : range, seed),
              Noise(count, f.fullScale * 0.9, seed + 1));
  b.Run(e);
}

/// The blocks that render nothing, or silence: mute, a missing input or
/// output, no format bit, no time base.
void RenderSilentPaths(void* e, const FormatInfo& f) {
  const auto block = [&](auto setup) {
    Block b(f.format, 64);
    b.phase.Fill(0.5);
    b.ampl.Fill(1);
    setup(b);
    b.Run(e);
  };
  SetMute(e, 1);
  block([](Block&) {});
  SetMute(e, 0);
  block([](Block& b) { b.phase.record()->data = nullptr; });
  block([](Block& b) { b.ampl.record()->data = nullptr; });
  block([](Block& b) { b.out.record()->data = nullptr; });
  block([](Block& b) { b.SetFlags(0x10); });
  ops::SampleRateChanged(e, 0, 1);
  block([](Block&) {});
  ops::SampleRateChanged(e, 48000, 1);
}

/// A pin format record with `flags` at offset 4.
std::unique_ptr<GuardedBytes> FormatRecord(uint32_t flags) {
  auto record = std::make_unique<GuardedBytes>(ta::kPinFormatRecordSize, "the pin format record");
  std::memcpy(record->data() + offsetof(ta::PinFormatRecord, flags), &flags, sizeof(flags));
  return record;
}

void CallSettings(void* e) {
  for (uint32_t flags : {0x21u, 0x20u, 0x02u, 0x6Cu, 0x108u}) {
    ops::SetProperty(e, reference::kPropertyPinType, FormatRecord(flags)->data());
    ops::RequestPinFormat(e, 0, 0, FormatRecord(flags)->data());
  }
  for (int32_t mute : {1, 1, 7, 0}) SetMute(e, mute);
  for (double hz : {1000.0, 1000.0, kNaN, 0.0, 1e9, 440.0}) SetFrequency(e, hz);
  const std::array<double, 3> pitches[] = {{5, 0, 0}, {5, 0, 0}, {kNaN, 9, 0}, {100, -3, 80}};
  for (const auto& p : pitches) SetNote(e, p);
  for (int32_t index : {-1, 4, 9, INT32_MIN}) {
    GuardedBytes value(64, "SetProperty's value");
    std::memset(value.data(), 0x21, value.size());
    ops::SetProperty(e, index, value.data());
  }
  for (int32_t index : {-1, 0, 1, 2, 3, 4, 100}) {
    GuardedBytes destination(64, "GetProperty's destination");
    ops::GetProperty(e, index, destination.data());
  }
  for (auto [type, apply] : {std::pair{0x40, 1}, {0x40, 1}, {0x08, 0}, {0x21, 2}, {0x21, 1}}) {
    ops::PinTypeChanged(e, type, apply);
  }
  for (auto [rate, apply] : {std::pair{44100, 1}, {0, 1}, {22050, 0}, {48000, 1}}) {
    ops::SampleRateChanged(e, rate, apply);
  }
}

void CallTheRest(void* e) {
  GuardedBytes text(64, "a name's destination");
  ops::GetName(e, reinterpret_cast<char*>(text.data()));
  for (auto [pin, direction] : {std::pair{0, 0}, {1, 0}, {0, 1}, {5, 0}, {0, 7}}) {
    ops::GetPinName(e, pin, direction, reinterpret_cast<char*>(text.data()));
    GuardedBytes info(ta::kPinFormatInfoWrittenSize, "GetPinFormat's record");
    ops::GetPinFormat(e, pin, direction, info.data());
  }
  ops::RegisterProperties(e);
  ops::RegisterProperties(e);
  ops::RelayMessage2(e, 5, 6);
  ops::RelayMessage3(e, 5, 6);
  ops::NotifyHost129(e);
  ops::NotifyHost130(e);
  CallReservedEntries(e);
  ops::Reset(e);
}

/// Every path of Process in format `f`, after every kind of change.
void RenderEveryPath(void* e, const FormatInfo& f, uint32_t seed) {
  ops::Reset(e);
  // The kernels' tails and whole vectors; huge phases take the exact
  // reduction.
  for (std::size_t count : {0u, 1u, 3u, 4u, 5u, 63u, 64u, 257u, 4096u}) {
    RenderNoise(e, f, count, 3.5, seed += 2);
  }
  RenderNoise(e, f, 100, 1e300, seed += 2);
  // The first block after each kind of change.
  const std::array<void (*)(void*), 5> changes = {
      [](void* x) { SetFrequency(x, 1000.5); },
      [](void* x) {
        SetNote(x, {5, 2, 10});
      },
      [](void* x) { ops::Reset(x); },
      [](void* x) {
        ops::SampleRateChanged(x, 24000, 1);
        ops::Reset(x);
      },
      [](void* x) { ops::PinTypeChanged(x, ta::kPinInt32, 1); },
  };
  for (auto change : changes) {
    change(e);
    RenderNoise(e, f, 64, 3.5, seed += 2);
  }
  // Far on: counters across 2^31.
  AdvanceCounter<Block>(e, 0x7FFFFFF0u);
  RenderNoise(e, f, 64, 3.5, seed += 2);
  RenderSilentPaths(e, f);
}

}  // namespace

void CheckRealTime(CheckContext& ctx) {
  RequireWatched(ctx);
  // Where system calls cannot be trapped, the rule cannot be judged.
  BlockSystemCalls();
  AllowSystemCalls();
  if (const char* why = SystemCallTrapError()) {
    throw std::runtime_error(std::string("system calls cannot be trapped: ") + why);
  }
  // On a thread with the stack a host's real-time thread may have: every
  // path of Process, and the settings read and written. The instances are
  // made and ended on this thread.
  SmallStackThread thread;
  uint32_t seed = 4000;
  for (const FormatInfo& f : kFormats) {
    auto in = MakeInstance(ctx, static_cast<int32_t>(f.flag), 48000);
    thread.Run([&] { RenderEveryPath(in->e(), f, seed += 100); });
  }
  auto in = MakeInstance(ctx);
  thread.Run([&] {
    CallSettings(in->e());
    RenderNoise(in->e(), Info(SampleFormat::kFloat64), 64, 3.5, seed);
  });
  ctx.Note("stack use on a " + std::to_string(kSmallStackBytes / 1024) +
           " KB stack: " + thread.StackUse());
}

void CheckHostMessages(CheckContext& ctx) {
  RequireWatched(ctx);
  auto in = MakeInstance(ctx);
  void* e = in->e();
  CallSettings(e);
  CallTheRest(e);
  // Calls made from within the host's answer to a notice are held to their
  // own messages too.
  in->recorder.onCall = [](const HostCall& c) {
    if (c.message != ta::kMsgPropertyChanged) return;
    void* inside = const_cast<void*>(c.effect);
    GetFrequency(inside);
    GuardedBytes destination(ta::kPinFormatRecordSize, "GetProperty's destination");
    ops::GetProperty(inside, reference::kPropertyPinType, destination.data());
  };
  CallSettings(e);
  in->recorder.onCall = nullptr;
  // And on an instance muted, at another rate, destroyed by Destroy(1).
  auto other = MakeInstance(ctx, ta::kPinInt16, 11025);
  SetMute(other->e(), 1);
  CallSettings(other->e());
  CallTheRest(other->e());
  ops::Destroy(other->effect->Release(), ta::kDestroyFree);
}

void CheckMemoryBalance(CheckContext& ctx) {
  RequireWatched(ctx);
  // One life: made, its settings changed, blocks in every format, the
  // properties registered and read, then ended by `unload` or Destroy(1).
  const auto life = [&](int i, bool unload) {
    auto in = MakeInstance(ctx, ta::kPinFloat32, 44100 + i);
    void* e = in->e();
    SetFrequency(e, 200.0 + i);
    ops::RegisterProperties(e);
    GuardedBytes destination(ta::kPinFormatRecordSize, "GetProperty's destination");
    ops::GetProperty(e, reference::kPropertyPinType, destination.data());
    ops::Reset(e);
    for (const FormatInfo& f : kFormats) RenderNoise(e, f, 32, 3, static_cast<uint32_t>(i));
    if (unload) {
      in->effect->Unload();
    } else {
      ops::Destroy(in->effect->Release(), ta::kDestroyFree);
    }
  };
  constexpr int kLives = 200;
  for (bool unload : {true, false}) {
    // What a runtime allocates once, on first use, may stay.
    for (int i = 0; i < 4; ++i) life(i, unload);
    const BlocksInUse before = ModuleBlocksInUse();
    for (int i = 0; i < kLives; ++i) life(i, unload);
    const BlocksInUse after = ModuleBlocksInUse();
    const int64_t blocks = after.blocks - before.blocks;
    const int64_t bytes = after.bytes - before.bytes;
    ctx.Require(blocks <= 0 && bytes <= 0,
                Msg(kLives, " lives ended by ", unload ? "UnLoadEffect" : "Destroy(1)", " left ",
                    blocks, " more of the module's blocks in use (", bytes, " bytes, ",
                    bytes / kLives, " bytes a life): an instance's memory is not all freed"));
  }
}

}  // namespace qhost::validate
