// The checks of the properties: the four descriptors and their detail
// records, the values read and written by index with the pitch conversion,
// and the change notices.
#include <array>
#include <climits>
#include <cmath>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "host/core/RawTable.h"
#include "host/core/Registration.h"
#include "host/reference/PitchRules.h"
#include "host/reference/PropertyImages.h"
#include "host/validate/CheckHelpers.h"
#include "host/validate/Checks.h"
#include "host/validate/Instance.h"

namespace qhost::validate {

namespace {

// ---- Registration -------------------------------------------------------------

/// Properties 1 to 3 as GetProperty writes them.
std::array<Bytes, 3> PropertyValues(void* e) {
  std::array<Bytes, 3> v;
  for (int32_t index = 1; index <= 3; ++index) {
    GuardedBytes value(24, "GetProperty's destination");
    ops::GetProperty(e, index, value.data());
    v[static_cast<std::size_t>(index - 1)] = value;
  }
  return v;
}

/// Message `c`, the `i`th of the registration, against the descriptor `w`
/// describes: its 'more' argument, its bytes and its detail record.
void RequireDescriptor(CheckContext& ctx, const HostCall& c, const reference::PropertyShape& w,
                       std::size_t i) {
  const std::string where = Msg("descriptor ", i + 1, " (\"", w.name, "\")");
  ctx.Require(c.message == ta::kMsgAddProperty, where + " not sent with message 27");
  ctx.Require(c.a == w.more, Msg(where, ": 'more' argument ", c.a, ", expected ", w.more));
  const Bytes head(c.record.begin(), c.record.begin() + offsetof(ta::PropertyDescriptor, detail));
  const auto props = DecodeRegistration({c});
  ctx.Require(
      head == reference::DescriptorImage(w),
      Msg(where, ": bytes differ (read name \"", props.empty() ? "" : props[0].name, "\", type ",
          props.empty() ? 0 : props[0].typeCode, ", size ", props.empty() ? 0 : props[0].valueSize,
          ", index ", props.empty() ? 0 : props[0].index, ")"));
  const void* detail =
      ReadAt<const void*>(c.record.data(), offsetof(ta::PropertyDescriptor, detail));
  if (w.detailKind == 0) {
    ctx.Require(detail == nullptr, where + ": detail address is not null");
  } else {
    ctx.Require(detail != nullptr, where + ": no detail record");
    ctx.Require(c.detail == reference::DetailImage(w.detailKind),
                Msg(where, ": detail record of kind ", w.detailKind, " differs"));
  }
}

}  // namespace

void CheckRegistration(CheckContext& ctx) {
  auto in = MakeInstance(ctx);
  const auto outside = PropertyValues(in->e());
  for (int round = 0; round < 2; ++round) {
    in->recorder.Clear();
    // The second time the host reads the values while it holds each
    // descriptor, as a host that shows them as it learns them does: they
    // read as they do outside.
    bool sameInside = true;
    if (round == 1) {
      in->recorder.onCall = [&](const HostCall& c) {
        if (c.message == ta::kMsgAddProperty) {
          sameInside &= PropertyValues(const_cast<void*>(c.effect)) == outside;
        }
      };
    }
    DirtyTheStack();
    ops::RegisterProperties(in->e());
    in->recorder.onCall = nullptr;
    ctx.Require(sameInside, "a property read while registration was under way gave another value");
    const auto calls = in->recorder.Calls();
    ctx.Require(calls.size() == std::size(reference::kProperties),
                Msg("RegisterProperties sent ", MessagesOf(in->recorder),
                    ", expected four message 27 (round ", round + 1, ")"));
    for (std::size_t i = 0; i < std::size(reference::kProperties); ++i) {
      RequireDescriptor(ctx, calls[i], reference::kProperties[i], i);
    }
  }
}

namespace {

// ---- Values ---------------------------------------------------------------------

/// What a new effect's properties 1 to 3 read, each written exactly in its
/// size into `dest`, and that reading them calls nothing.
void RequireNewEffectValues(CheckContext& ctx, Instance& in, GuardedBytes& dest) {
  void* e = in.e();
  std::memset(dest.data(), 0xEE, dest.size());
  ctx.Require(ops::GetProperty(e, 1, dest.data()) == 1 && ReadAt<int32_t>(dest.data(), 0) == 0,
              "a new effect's Mute does not read 0 (result 1)");
  ctx.Require(dest[4] == 0xEE, "GetProperty(1) wrote beyond 4 bytes");
  std::memset(dest.data(), 0xEE, dest.size());
  ctx.Require(ops::GetProperty(e, 2, dest.data()) == 1 && ReadAt<double>(dest.data(), 0) == 440.0,
              "a new effect's Frequency does not read 440 (result 1)");
  ctx.Require(dest[8] == 0xEE, "GetProperty(2) wrote beyond 8 bytes");
  std::memset(dest.data(), 0xEE, dest.size());
  ctx.Require(ops::GetProperty(e, 3, dest.data()) == 1, "GetProperty(3) did not return 1");
  const double octave = ReadAt<double>(dest.data(), 0), semitone = ReadAt<double>(dest.data(), 8),
               cents = ReadAt<double>(dest.data(), 16);
  ctx.Require(octave == 4 && semitone == 9 && cents == 0 && std::signbit(cents),
              Msg("a new effect's note position reads (", octave, ", ", semitone, ", ", cents,
                  "), expected (4, 9, -0)"));
  ctx.Require(dest[24] == 0xEE, "GetProperty(3) wrote beyond 24 bytes");
  ctx.Require(in.recorder.CallCount() == 0, "GetProperty 1..3 called the host");
}

/// Index 0: one message 9 with an area of the module's own, then the 60
/// bytes copied out; what the host leaves unfilled reads as zero, not as
/// whatever was on the stack.
void RequirePinFormatValue(CheckContext& ctx, Instance& in, GuardedBytes& dest) {
  for (std::size_t i = 0; i < ta::kPinFormatRecordSize; ++i) {
    in.recorder.pinFormatAnswer[i] = static_cast<uint8_t>(0x30 + i);
  }
  for (std::size_t filled : {ta::kPinFormatRecordSize, std::size_t{10}, std::size_t{0}}) {
    in.recorder.Clear();
    in.recorder.pinFormatFillBytes = filled;
    const std::string where = Msg("GetProperty(0), the host filling ", filled, " bytes");
    std::memset(dest.data(), 0xEE, dest.size());
    DirtyTheStack();
    const int32_t r0 = ops::GetProperty(in.e(), 0, dest.data());
    const auto calls = in.recorder.Calls();
    ctx.Require(r0 == 1, Msg(where, ": returned ", r0));
    ctx.Require(
        calls.size() == 1 && calls[0].message == ta::kMsgReadPinFormat && calls[0].a == 0 &&
            calls[0].b != 0 && calls[0].b != reinterpret_cast<intptr_t>(dest.data()),
        Msg(where, ": sent ", MessagesOf(in.recorder), ", expected one 9(0, an area of its own)"));
    for (std::size_t i = 0; i < ta::kPinFormatRecordSize; ++i) {
      const uint8_t want = i < filled ? in.recorder.pinFormatAnswer[i] : 0;
      ctx.Require(dest[i] == want, Msg(where, ": byte ", i, " is ", int(dest[i]), ", expected ",
                                       int(want), " (the host's bytes, then zeros)"));
    }
    ctx.Require(dest[60] == 0xEE, Msg(where, ": wrote beyond 60 bytes"));
  }
  in.recorder.pinFormatFillBytes = ta::kPinFormatRecordSize;
}

/// Pitch conversion through "Frequency", against the reference, each on a
/// new instance.
void RequireFrequencyConversions(CheckContext& ctx) {
  const double r = reference::kSemitoneRatio;
  const double frequencies[] = {440 * std::pow(r, -9),
                                440 * r,
                                440 * r * r,
                                440 * std::pow(r, 3),
                                220,
                                27.5,
                                1000,
                                100,
                                1.0,
                                880,
                                16000,
                                0.01,
                                12345.678,
                                261.6255653005986};
  for (double f : frequencies) {
    auto fresh = MakeInstance(ctx);
    SetFrequency(fresh->e(), f);
    RequirePitch(ctx, fresh->e(), reference::FrequencyToPitch(f), Msg("Frequency ", f));
  }
}

/// "Octave - Semitones - Cents" back to a frequency, each on a new
/// instance; then a frequency and a note position passing the same
/// fractional cents back.
void RequireNoteConversions(CheckContext& ctx) {
  const Note notes[] = {{6, 2, 10},  {5, 0, 0},     {4, 9, 0}, {-3, 7, -25},
                        {9, 11, 50}, {-11, 0, -50}, {0, 0, 0}};
  for (const Note& p : notes) {
    auto fresh = MakeInstance(ctx);
    SetNote(fresh->e(), p);
    reference::Pitch state;
    Note copy = p;
    reference::SetPitch(state, copy);
    RequirePitch(ctx, fresh->e(), state, Msg("note position (", p[0], ", ", p[1], ", ", p[2], ")"));
  }
  // The state starts from what the module read: the reference's own cents
  // come from the C runtime's logarithm, which may differ in the last bits
  // (the x87 one at 53-bit precision does here), and a note setting tells
  // cents apart by every bit.
  auto fresh = MakeInstance(ctx);
  SetFrequency(fresh->e(), 1000);
  auto p = GetNote(fresh->e());
  reference::Pitch state = reference::FrequencyToPitch(1000);
  state.cents = p[2];
  SetNote(fresh->e(), {6, 11, p[2]});
  Note copy = {6, 11, p[2]};
  reference::SetPitch(state, copy);
  RequirePitch(ctx, fresh->e(), state, "Frequency 1000 then (6, 11, same cents)");
}

/// Mute stores what it is given and leaves the caller's value alone.
void RequireMuteValues(CheckContext& ctx, void* e) {
  for (int32_t m : {1, 7, -1, INT32_MIN, 0}) {
    Guarded<int32_t> given(m, "SetProperty's value of Mute");
    ops::SetProperty(e, 1, given.get());
    Guarded<int32_t> got(99, "GetProperty's destination of Mute");
    ops::GetProperty(e, 1, got.get());
    ctx.Require(*got == m && *given == m,
                Msg("Mute set to ", m, " reads ", *got, "; the caller's value became ", *given));
  }
}

}  // namespace

void CheckPropertyValues(CheckContext& ctx) {
  auto in = MakeInstance(ctx, 0x20, 48000);
  in->recorder.Clear();
  GuardedBytes dest(64, "GetProperty's destination");
  RequireNewEffectValues(ctx, *in, dest);
  RequirePinFormatValue(ctx, *in, dest);
  RequireFrequencyConversions(ctx);
  RequireNoteConversions(ctx);
  RequireMuteValues(ctx, in->e());
}

namespace {

// ---- Notices ----------------------------------------------------------------------

/// One setting and the notices it must send, from the state the steps
/// before it left.
struct NoticeStep {
  const char* what;
  int32_t index;
  Note value;  // Mute uses value[0] as an integer
  std::vector<int32_t> notices;
  Note back;  // index 3: the caller's array afterwards
};

const NoticeStep kNoticeSteps[] = {
    {"Mute 1", 1, {1}, {1}, {}},
    {"Mute 1 again", 1, {1}, {}, {}},
    {"Mute 7", 1, {7}, {1}, {}},
    {"Mute 0", 1, {0}, {1}, {}},
    {"Frequency 440 (unchanged)", 2, {440}, {}, {}},
    {"Frequency 1000", 2, {1000}, {3, 2}, {}},
    {"Frequency 1000 again", 2, {1000}, {}, {}},
    {"Frequency 20000 (limited)", 2, {20000}, {3, 2}, {}},
    {"Frequency 20000 again (compared before limiting)", 2, {20000}, {3, 2}, {}},
    {"note position (4, 9, 0)", 3, {4, 9, 0}, {3, 2}, {4, 9, 0}},
    {"note position (4, 9, 0) again", 3, {4, 9, 0}, {}, {4, 9, 0}},
    {"note position (4.6, 9, 0)", 3, {4.6, 9, 0}, {3, 2}, {4.6, 9, 0}},
    {"note position (5, 0, 0)", 3, {5, 0, 0}, {3, 2}, {5, 0, 0}},
    {"note position (9, 0, 0)", 3, {9, 0, 0}, {3, 2}, {9, 0, 0}},
    {"note position (12, 0, 0) with octave 9 stored (compared before limiting)",
     3,
     {12, 0, 0},
     {3, 2},
     {9, 0, 0}},
    {"note position (9, 15, 0)", 3, {9, 15, 0}, {3, 2}, {9, 11, 0}},
    {"note position (9, 15, 0) again (compared before limiting)",
     3,
     {9, 15, 0},
     {3, 2},
     {9, 11, 0}},
    {"note position (9, 11, 70)", 3, {9, 11, 70}, {3, 2}, {9, 11, 50}},
    {"note position (9, 11, 70) again (compared before limiting)",
     3,
     {9, 11, 70},
     {3, 2},
     {9, 11, 50}},
    {"note position (-20, -3, -80)", 3, {-20, -3, -80}, {3, 2}, {-11, 0, -50}},
    {"note position (-20, -3, -80) again (compared before limiting)",
     3,
     {-20, -3, -80},
     {3, 2},
     {-11, 0, -50}},
    {"note position (-11, 0, -50), as stored", 3, {-11, 0, -50}, {}, {-11, 0, -50}},
    {"Frequency NaN", 2, {kNaN}, {3, 2}, {}},
    {"Frequency NaN again (NaN differs from itself)", 2, {kNaN}, {3, 2}, {}},
    {"note position (NaN, 9, 0)", 3, {kNaN, 9, 0}, {3, 2}, {kNaN, 9, 0}},
    {"note position (NaN, 9, 0) again (NaN differs from itself)",
     3,
     {kNaN, 9, 0},
     {3, 2},
     {kNaN, 9, 0}},
    {"unknown index 4", 4, {1, 2, 3}, {}, {}},
};

/// Sets what step `s` sets; returns the caller's value as the module left
/// it.
Note ApplyStep(void* e, const NoticeStep& s) {
  Guarded<Note> value(s.value, "SetProperty's value");
  if (s.index == 1) {
    SetMute(e, static_cast<int32_t>(s.value[0]));
  } else if (s.index == 2) {
    SetFrequency(e, s.value[0]);
  } else {
    ops::SetProperty(e, s.index, value->data());
  }
  return *value;
}

/// Step `s` sends exactly its notices, the first after every field is
/// stored, and leaves the caller's note position as limited.
void RequireNoticeStep(CheckContext& ctx, Instance& in, const NoticeStep& s) {
  void* e = in.e();
  in.recorder.Clear();
  // Every field is updated before the first notice: read back inside it.
  bool seen = false;
  double seenFrequency = 0;
  Note seenPitch{};
  int32_t seenMute = 0;
  in.recorder.onCall = [&](const HostCall& c) {
    if (c.message == ta::kMsgPropertyChanged && !seen) {
      void* inside = const_cast<void*>(c.effect);
      seen = true;
      seenFrequency = GetFrequency(inside);
      seenPitch = GetNote(inside);
      seenMute = GetMute(inside);
    }
  };
  const Note v = ApplyStep(e, s);
  in.recorder.onCall = nullptr;
  if (s.index == 3) {
    ctx.Require(Same(v[0], s.back[0]) && Same(v[1], s.back[1]) && Same(v[2], s.back[2]),
                Msg(s.what, ": the caller's values became (", v[0], ", ", v[1], ", ", v[2],
                    "), expected (", s.back[0], ", ", s.back[1], ", ", s.back[2], ")"));
  }
  const auto notices = Notices(in.recorder);
  ctx.Require(
      notices == s.notices && in.recorder.CallCount() == s.notices.size(),
      Msg(s.what, ": sent ", MessagesOf(in.recorder), ", expected notices ", ListText(s.notices)));
  if (s.notices.empty()) return;
  const int32_t mute = GetMute(e);
  const auto pitch = GetNote(e);
  ctx.Require(Same(seenFrequency, GetFrequency(e)) && Same(seenPitch[0], pitch[0]) &&
                  Same(seenPitch[1], pitch[1]) && Same(seenPitch[2], pitch[2]) && seenMute == mute,
              Msg(s.what, ": the first notice came before the new value was stored"));
}

}  // namespace

void CheckPropertyNotices(CheckContext& ctx) {
  auto in = MakeInstance(ctx);
  for (const NoticeStep& s : kNoticeSteps) RequireNoticeStep(ctx, *in, s);
}

}  // namespace qhost::validate
