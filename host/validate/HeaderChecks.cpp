// The check that the object header a host reads stays as construction left
// it: after every entry of the table, and within every call to the host.
#include <array>
#include <cstring>
#include <functional>
#include <iomanip>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "host/reference/PropertyImages.h"
#include "host/validate/CheckHelpers.h"
#include "host/validate/Checks.h"
#include "host/validate/GuardedBlock.h"
#include "host/validate/Instance.h"

namespace qhost::validate {

namespace {

/// A field of the header, where a host reads it.
struct HeaderField {
  const char* name;
  std::size_t offset;
  std::size_t width;
};

constexpr HeaderField kHeaderFields[] = {
    {"table of operations", ta::kOffsetTable, sizeof(void*)},
    {"hostCallback", ta::kOffsetHostCallback, sizeof(void*)},
    {"three reserved words", ta::kOffsetReservedWords, 12},
    {"header flag", ta::kOffsetHeaderFlag, 1},
    {"hostInstance", ta::kOffsetHostInstance, sizeof(void*)},
    {"header word A", ta::kOffsetHeaderWordA, 4},
    {"header word B", ta::kOffsetHeaderWordB, 4},
    {"hostParam", ta::kOffsetHostParam, 4},
    {"header word C", ta::kOffsetHeaderWordC, 4},
};

using Header = std::array<uint8_t, ta::kHeaderSize>;

Header ReadHeader(const void* e) {
  Header h;
  std::memcpy(h.data(), e, h.size());
  return h;
}

std::string Hex(const uint8_t* bytes, std::size_t n) {
  std::ostringstream out;
  for (std::size_t i = 0; i < n; ++i)
    out << (i ? " " : "") << std::hex << std::setw(2) << std::setfill('0') << int(bytes[i]);
  return out.str();
}

/// "" when every field of `now` is as in `built`; else the first changed
/// field with its bytes then and now.
std::string Changes(const Header& built, const Header& now) {
  for (const HeaderField& f : kHeaderFields) {
    if (std::memcmp(built.data() + f.offset, now.data() + f.offset, f.width) == 0) continue;
    return Msg("the ", f.name, " (offset ", f.offset, ") reads ",
               Hex(now.data() + f.offset, f.width), "; construction left ",
               Hex(built.data() + f.offset, f.width));
  }
  return "";
}

using Entries = std::vector<std::pair<std::string, std::function<void()>>>;

/// One block in `format` with `flags` on every record, its output data
/// null where asked.
void Render(void* e, SampleFormat format, uint32_t flags, bool nullOut = false) {
  Block b(format, 40);
  b.SetInputs(Noise(40, 2, 5), Noise(40, Info(format).fullScale * 0.9, 6));
  b.SetFlags(flags);
  if (nullOut) b.out.record()->data = nullptr;
  b.Run(e);
}

/// Appends `call` under the name `what`.
void Add(Entries& list, std::string what, std::function<void()> call) {
  list.emplace_back(std::move(what), std::move(call));
}

/// The entries that change a setting, each with values that take its
/// paths (changed, unchanged, limited, refused, unknown).
void AddSettings(Entries& list, void* e) {
  const auto setMute = [e](int32_t m) { return [e, m] { SetMute(e, m); }; };
  const auto setPitch = [e](Note note) { return [e, note] { StackSettings::SetNote(e, note); }; };
  const auto offer = [e](uint32_t flags, bool request) {
    return [e, flags, request] { OfferPinFormat(e, flags, request); };
  };
  Add(list, "SetProperty(1, 1)", setMute(1));
  Add(list, "SetProperty(1, 1) again", setMute(1));
  Add(list, "Process while muted", [e] { Render(e, SampleFormat::kFloat32, ta::kPinFloat32); });
  Add(list, "SetProperty(1, 0)", setMute(0));
  Add(list, "SetProperty(2, 1000)", [e] { SetFrequency(e, 1000); });
  Add(list, "SetProperty(2, 20000)", [e] { SetFrequency(e, 20000); });
  Add(list, "SetProperty(2, NaN)", [e] { SetFrequency(e, kNaN); });
  Add(list, "SetProperty(3, (2, 3, 10))", setPitch({2, 3, 10}));
  Add(list, "SetProperty(3, (12, -3, 70))", setPitch({12, -3, 70}));
  Add(list, "SetProperty(0, accepted flags 0x21)", offer(0x21, false));
  Add(list, "SetProperty(0, refused flags 0x20)", offer(0x20, false));
  Add(list, "RequestPinFormat(accepted flags 0x02)", offer(0x02, true));
  Add(list, "SetProperty(9)", [e] {
    std::array<uint8_t, 64> value;
    value.fill(0x21);
    ops::SetProperty(e, 9, value.data());
  });
  Add(list, "PinTypeChanged(0x41, 1)", [e] { ops::PinTypeChanged(e, 0x41, 1); });
  Add(list, "SampleRateChanged(44100, 1)", [e] { ops::SampleRateChanged(e, 44100, 1); });
  Add(list, "SampleRateChanged(0, 1)", [e] { ops::SampleRateChanged(e, 0, 1); });
  Add(list, "Process at rate 0", [e] { Render(e, SampleFormat::kFloat64, ta::kPinFloat64); });
  Add(list, "SampleRateChanged(48000, 1)", [e] { ops::SampleRateChanged(e, 48000, 1); });
}

/// Reset and Process on each of its paths.
void AddRendering(Entries& list, void* e) {
  Add(list, "Reset", [e] { ops::Reset(e); });
  for (const FormatInfo& f : kFormats) {
    Add(list, Msg("Process (", f.name, ")"), [e, &f] { Render(e, f.format, f.flag); });
  }
  Add(list, "Process (null output data)",
      [e] { Render(e, SampleFormat::kFloat64, ta::kPinFloat64, true); });
  Add(list, "Process (flags 0x10)", [e] { Render(e, SampleFormat::kFloat64, 0x10); });
}

/// The entries that read or relay: properties, names, pin formats, the
/// registration, the relays and the reserved entries.
void AddQueries(Entries& list, void* e) {
  for (int32_t index : {0, 1, 2, 3, 9}) {
    Add(list, Msg("GetProperty(", index, ")"), [e, index] {
      std::array<uint8_t, 64> dest{};
      ops::GetProperty(e, index, dest.data());
    });
  }
  Add(list, "RegisterProperties", [e] { ops::RegisterProperties(e); });
  Add(list, "GetName", [e] {
    std::array<char, 16> name{};
    ops::GetName(e, name.data());
  });
  for (const auto& pin : {std::pair{0, 0}, {1, 0}, {0, 1}, {2, 0}}) {
    Add(list, Msg("GetPinName(", pin.first, ", ", pin.second, ")"), [e, pin] {
      std::array<char, 16> name{};
      ops::GetPinName(e, pin.first, pin.second, name.data());
    });
  }
  for (int32_t direction : {0, 1, 2}) {
    Add(list, Msg("GetPinFormat(0, ", direction, ")"), [e, direction] {
      std::array<uint8_t, 32> info{};
      ops::GetPinFormat(e, 0, direction, info.data());
    });
  }
  Add(list, "RelayMessage2", [e] { ops::RelayMessage2(e, 5, 6); });
  Add(list, "RelayMessage3", [e] { ops::RelayMessage3(e, 5, 6); });
  Add(list, "NotifyHost129", [e] { ops::NotifyHost129(e); });
  Add(list, "NotifyHost130", [e] { ops::NotifyHost130(e); });
  Add(list, "the reserved entries", [e] { CallReservedEntries(e); });
}

}  // namespace

void CheckHeaderKept(CheckContext& ctx) {
  Instance in;
  in.effect = ctx.NewEffect(in.recorder, 0x2468ACE1);
  void* e = in.e();
  const Header built = ReadHeader(e);
  // A host may read the header while it answers a call, too.
  std::string inside;
  in.recorder.onCall = [&](const HostCall& c) {
    const std::string change = Changes(built, ReadHeader(c.effect));
    if (inside.empty() && !change.empty())
      inside = Msg(change, " (seen in message ", c.message, ")");
  };
  // Every entry but the destructor.
  Entries entries;
  AddSettings(entries, e);
  AddRendering(entries, e);
  AddQueries(entries, e);
  for (const auto& [what, call] : entries) {
    call();
    const std::string after = Changes(built, ReadHeader(e));
    ctx.Require(after.empty(), Msg("after ", what, ": ", after));
    ctx.Require(inside.empty(), Msg("during ", what, ": ", inside));
  }
  in.recorder.onCall = nullptr;
}

}  // namespace qhost::validate
