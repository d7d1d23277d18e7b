// The checks of the pins: their names, the format GetPinFormat reports,
// which pin format offers are accepted, and the host's news of a new pin
// type or sample rate.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <utility>

#include "host/core/RawTable.h"
#include "host/reference/Identity.h"
#include "host/reference/SampleFormats.h"
#include "host/validate/CheckHelpers.h"
#include "host/validate/Checks.h"
#include "host/validate/Instance.h"

namespace qhost::validate {

void CheckPins(CheckContext& ctx) {
  auto in = MakeInstance(ctx);
  void* e = in->e();
  in->recorder.Clear();
  struct Case {
    int32_t pin, direction;
    const char* name;  // null: buffer untouched
  };
  using reference::kInputPinNames;
  using reference::kOutputPinNames;
  const Case cases[] = {{reference::kPhasePin, ta::kDirectionInput, kInputPinNames[0]},
                        {reference::kAmplPin, ta::kDirectionInput, kInputPinNames[1]},
                        {reference::kOutPin, ta::kDirectionOutput, kOutputPinNames[0]},
                        {reference::kInputPins, ta::kDirectionInput, nullptr},
                        {reference::kOutputPins, ta::kDirectionOutput, nullptr},
                        {0, 5, nullptr},
                        {-1, 0, nullptr},
                        {0, -1, nullptr}};
  for (const Case& c : cases) {
    GuardedBytes buffer(32, "GetPinName's destination");
    std::memset(buffer.data(), 0xEE, buffer.size());
    const bool result =
        ops::GetPinName(e, c.pin, c.direction, reinterpret_cast<char*>(buffer.data()));
    const std::string where = Msg("GetPinName(", c.pin, ", ", c.direction, ")");
    // True exactly for the three pins that exist.
    ctx.Require(result == (c.name != nullptr), Msg(where, " returned ", result ? "true" : "false"));
    if (c.name != nullptr) {
      const std::size_t n = std::strlen(c.name) + 1;
      ctx.Require(std::memcmp(buffer.data(), c.name, n) == 0,
                  Msg(where, " did not write \"", c.name, "\" with its zero"));
      for (std::size_t i = n; i < buffer.size(); ++i) {
        ctx.Require(buffer[i] == 0xEE, Msg(where, " wrote byte ", i, " beyond the name"));
      }
    } else {
      ctx.Require(std::all_of(buffer.begin(), buffer.end(), [](uint8_t b) { return b == 0xEE; }),
                  where + " wrote into the buffer of a pin that does not exist");
    }
  }
  ctx.Require(in->recorder.CallCount() == 0, "GetPinName called the host");
}

namespace {

/// The pin data type the host answers at construction: float32 with a
/// companion bit.
constexpr int32_t kInitialPinType = 0x21;

int32_t ReportedPinType(const GuardedBytes& info) {
  return ReadAt<int32_t>(info.data(), offsetof(ta::PinFormatInfo, pinType));
}

/// The record GetPinFormat wrote for an existing direction over a fill of
/// 0xCD: the kind, flag and pin type words, and nothing else.
void RequireFormatInfo(CheckContext& ctx, const GuardedBytes& info, const std::string& where) {
  ctx.Require(ReadAt<uint32_t>(info.data(), 0) == 0xCDCDCDCDu, where + " wrote bytes 0..3");
  ctx.Require(
      ReadAt<int32_t>(info.data(), offsetof(ta::PinFormatInfo, kind)) == ta::kPinFormatInfoKind,
      Msg(where, ": word 4 is not ", ta::kPinFormatInfoKind));
  ctx.Require(info[offsetof(ta::PinFormatInfo, flag)] == ta::kPinFormatInfoFlag,
              Msg(where, ": byte 8 is not ", +ta::kPinFormatInfoFlag));
  ctx.Require(info[9] == 0xCD && info[10] == 0xCD && info[11] == 0xCD,
              where + " wrote bytes 9..11");
  ctx.Require(
      ReportedPinType(info) == kInitialPinType &&
          ReadAt<int32_t>(info.data(), offsetof(ta::PinFormatInfo, pinTypeCopy)) == kInitialPinType,
      where + ": words 12 and 16 are not the pin data type 0x21");
  for (std::size_t i = 20; i < info.size(); ++i) {
    ctx.Require(info[i] == 0xCD, Msg(where, " wrote byte ", i));
  }
}

/// GetPinFormat for both directions and for directions that do not exist.
void RequireFormatInfoByDirection(CheckContext& ctx, Instance& in) {
  for (int32_t direction : {0, 1, 2, -1}) {
    GuardedBytes info(28, "GetPinFormat's record");
    std::memset(info.data(), 0xCD, info.size());
    const int32_t got = ops::GetPinFormat(in.e(), 7, direction, info.data());
    const std::string where = Msg("GetPinFormat(direction ", direction, ")");
    if (direction == 0 || direction == 1) {
      ctx.Require(got == direction, Msg(where, " returned ", got));
      RequireFormatInfo(ctx, info, where);
    } else {
      ctx.Require(got == -1, Msg(where, " returned ", got, ", expected -1"));
      ctx.Require(std::all_of(info.begin(), info.end(), [](uint8_t b) { return b == 0xCD; }),
                  where + " wrote into the record");
    }
  }
  ctx.Require(in.recorder.CallCount() == 0, "GetPinFormat called the host");
}

/// A pin format record with `flags` offered through RequestPinFormat or
/// SetProperty(0): it returns 0 and keeps the record; an accepted format
/// sends 7(0, record) then 29(0), a refused one nothing.
void RequireOffer(CheckContext& ctx, Instance& in, uint32_t flags, bool request) {
  GuardedBytes record(ta::kPinFormatRecordSize, "the pin format record");
  for (std::size_t i = 0; i < record.size(); ++i) record[i] = static_cast<uint8_t>(i * 7 + 1);
  std::memcpy(record.data() + offsetof(ta::PinFormatRecord, flags), &flags, sizeof(flags));
  const Bytes before = record;
  in.recorder.Clear();
  int32_t result = 0;
  if (request) {
    result = ops::RequestPinFormat(in.e(), 3, 4, record.data());
  } else {
    ops::SetProperty(in.e(), 0, record.data());
  }
  const std::string where =
      Msg(request ? "RequestPinFormat" : "SetProperty(0)", " with flags 0x", std::hex, flags);
  ctx.Require(result == 0, Msg(where, " returned ", result));
  ctx.Require(record == before, where + " changed the record");
  const auto calls = in.recorder.Calls();
  if (reference::AcceptsPinFormat(flags)) {
    ctx.Require(calls.size() == 2 && calls[0].message == ta::kMsgApplyPinFormat &&
                    calls[0].a == 0 && calls[0].b == reinterpret_cast<intptr_t>(record.data()) &&
                    calls[1].message == ta::kMsgPropertyChanged && calls[1].a == 0,
                Msg(where, ": accepted formats send 7(0, record) then 29(0); got ",
                    MessagesOf(in.recorder)));
  } else {
    ctx.Require(calls.empty(),
                Msg(where, ": a refused format sends nothing; got ", MessagesOf(in.recorder)));
  }
}

/// PinTypeChanged with apply flags other than 1 and with 1: only a flag of
/// 1 stores the type and sends 29(0). `info` is GetPinFormat's record.
void RequirePinTypeChanges(CheckContext& ctx, Instance& in, GuardedBytes& info) {
  struct TypeCase {
    int32_t type, apply;
    bool notice;
  };
  const TypeCase types[] = {{0x40, 0, false}, {0x40, 2, false}, {0x40, 1, true},
                            {0x40, 1, false}, {0x08, 1, true},  {0x08, -1, false}};
  int32_t current = kInitialPinType;
  for (const TypeCase& t : types) {
    in.recorder.Clear();
    ops::PinTypeChanged(in.e(), t.type, t.apply);
    if (t.notice) current = t.type;
    const auto n = Notices(in.recorder);
    ctx.Require(in.recorder.CallCount() == (t.notice ? 1u : 0u) &&
                    (!t.notice || (n.size() == 1 && n[0] == 0)),
                Msg("PinTypeChanged(0x", std::hex, t.type, ", ", std::dec, t.apply, ") sent ",
                    MessagesOf(in.recorder)));
    ops::GetPinFormat(in.e(), 0, 1, info.data());
    ctx.Require(ReportedPinType(info) == current,
                Msg("after PinTypeChanged(0x", std::hex, t.type, ", ", std::dec, t.apply,
                    ") the reported pin type is 0x", std::hex, ReportedPinType(info)));
  }
}

/// Within PinTypeChanged's notice the new type is already visible.
void RequireTypeStoredBeforeNotice(CheckContext& ctx, Instance& in) {
  int32_t seen = 0;
  in.recorder.onCall = [&](const HostCall& c) {
    if (c.message == ta::kMsgPropertyChanged) {
      GuardedBytes inner(ta::kPinFormatInfoWrittenSize, "GetPinFormat's record");
      ops::GetPinFormat(const_cast<void*>(c.effect), 0, 1, inner.data());
      seen = ReportedPinType(inner);
    }
  };
  ops::PinTypeChanged(in.e(), 0x20, 1);
  in.recorder.onCall = nullptr;
  ctx.Require(seen == 0x20, "PinTypeChanged sent its notice before storing the new type");
}

}  // namespace

void CheckPinFormat(CheckContext& ctx) {
  auto in = MakeInstance(ctx, kInitialPinType);
  in->recorder.Clear();
  RequireFormatInfoByDirection(ctx, *in);
  // Every combination of the bits that matter, through both doors; then
  // each again with every higher bit set, which must not matter.
  for (uint32_t pattern = 0; pattern < 1024; ++pattern) {
    const uint32_t flags = (pattern & 0x1FFu) | (pattern & 0x200u ? 0xFFFFFE00u : 0u);
    for (bool request : {true, false}) RequireOffer(ctx, *in, flags, request);
  }
  // The offer changes nothing: GetPinFormat still reports the old type.
  GuardedBytes info(ta::kPinFormatInfoWrittenSize, "GetPinFormat's record");
  ops::GetPinFormat(in->e(), 0, 1, info.data());
  ctx.Require(ReportedPinType(info) == kInitialPinType,
              "an accepted pin format changed the reported pin type");
  RequirePinTypeChanges(ctx, *in, info);
  RequireTypeStoredBeforeNotice(ctx, *in);
  in->recorder.Clear();
  for (auto [rate, apply] : {std::pair{96000, 1}, {22050, 0}, {11025, 2}, {0, 1}, {-5, 1}}) {
    ops::SampleRateChanged(in->e(), rate, apply);
  }
  ctx.Require(in->recorder.CallCount() == 0, "SampleRateChanged called the host");
}

}  // namespace qhost::validate
