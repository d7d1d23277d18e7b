#include "host/validate/CallNote.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "host/reference/PropertyImages.h"
#include "host/reference/SampleFormats.h"

namespace qhost::validate {

namespace {

template <class T>
T Read(intptr_t address, std::size_t offset = 0) {
  T value;
  std::memcpy(&value, reinterpret_cast<const unsigned char*>(address) + offset, sizeof(T));
  return value;
}

/// "(float32, count 64, muted, null phase data)" for a block.
int ProcessArguments(const CallWords& args, MuteKnown mute, char* out, std::size_t size) {
  const auto* inputs = reinterpret_cast<ta::BufferRecord* const*>(args.word[0]);
  const auto* outputs = reinterpret_cast<ta::BufferRecord* const*>(args.word[1]);
  if (inputs == nullptr || outputs == nullptr || outputs[0] == nullptr) {
    return std::snprintf(out, size, " (%s)", inputs == nullptr ? "null inputs" : "null outputs");
  }
  const ta::BufferRecord& o = *outputs[0];
  const auto format = reference::FormatFromFlags(o.flags);
  int n = format ? std::snprintf(out, size, " (%s", reference::Info(*format).name)
                 : std::snprintf(out, size, " (flags 0x%x", static_cast<unsigned>(o.flags));
  const auto more = [&](const char* text) {
    if (n >= 0 && static_cast<std::size_t>(n) < size) {
      n += std::snprintf(out + n, size - static_cast<std::size_t>(n), "%s", text);
    }
  };
  char count[32];
  std::snprintf(count, sizeof(count), ", count %ld", static_cast<long>(o.count));
  more(count);
  if (mute == MuteKnown::kOn) more(", muted");
  if (inputs[0] == nullptr || inputs[0]->data == nullptr) more(", null phase data");
  if (inputs[1] == nullptr || inputs[1]->data == nullptr) more(", null ampl data");
  if (o.data == nullptr) more(", null output data");
  more(")");
  return n;
}

void PropertyArguments(bool set, const CallWords& args, char* out, std::size_t size) {
  const auto index = static_cast<int32_t>(args.word[0]);
  const intptr_t value = args.word[1];
  const reference::PropertyShape* shape = reference::FindShape(index);
  if (shape == nullptr) {
    std::snprintf(out, size, " (index %ld)", static_cast<long>(index));
  } else if (!set) {
    std::snprintf(out, size, " (%s)", shape->name);
  } else if (value == 0) {
    std::snprintf(out, size, " (%s, null value)", shape->name);
  } else if (index == reference::kPropertyPinType) {
    std::snprintf(
        out, size, " (%s, flags 0x%x)", shape->name,
        static_cast<unsigned>(Read<uint32_t>(value, offsetof(ta::PinFormatRecord, flags))));
  } else if (index == reference::kPropertyMute) {
    std::snprintf(out, size, " (%s, %ld)", shape->name, static_cast<long>(Read<int32_t>(value)));
  } else if (index == reference::kPropertyFrequency) {
    std::snprintf(out, size, " (%s, %.17g)", shape->name, Read<double>(value));
  } else {
    std::snprintf(out, size, " (note position %.17g, %.17g, %.17g)", Read<double>(value),
                  Read<double>(value, 8), Read<double>(value, 16));
  }
}

}  // namespace

void FormatCallNote(int call, const CallWords& args, MuteKnown mute, char* out, std::size_t size) {
  const int n = std::snprintf(out, size, "%s", reference::CallName(call));
  if (n < 0 || static_cast<std::size_t>(n) >= size) return;
  char* rest = out + n;
  const std::size_t room = size - static_cast<std::size_t>(n);
  const auto w = [&](std::size_t i) { return static_cast<long>(args.word[i]); };
  switch (call) {
    case ta::kEntryProcess:
      ProcessArguments(args, mute, rest, room);
      break;
    case ta::kEntrySetProperty:
    case ta::kEntryGetProperty:
      PropertyArguments(call == ta::kEntrySetProperty, args, rest, room);
      break;
    case ta::kEntryGetPinName:
    case ta::kEntryGetPinFormat:
      std::snprintf(rest, room, " (pin %ld, direction %ld)", w(0), w(1));
      break;
    case ta::kEntrySampleRateChanged:
      std::snprintf(rest, room, " (rate %ld, flag %ld)", w(0), w(1));
      break;
    case ta::kEntryPinTypeChanged:
      std::snprintf(rest, room, " (type 0x%x, flag %ld)",
                    static_cast<unsigned>(static_cast<uint32_t>(args.word[0])), w(1));
      break;
    case ta::kEntryRequestPinFormat:
      if (args.word[2] != 0) {
        std::snprintf(rest, room, " (flags 0x%x)",
                      static_cast<unsigned>(
                          Read<uint32_t>(args.word[2], offsetof(ta::PinFormatRecord, flags))));
      }
      break;
    case ta::kEntryDestroy:
      std::snprintf(rest, room, " (flags %ld)", w(0));
      break;
    case ta::kEntryReservedHookC:
    case ta::kEntryReservedHookD:
    case ta::kEntryReservedHookE:
    case ta::kEntryReservedHookH:
    case ta::kEntryReservedHookI:
    case ta::kEntryReservedHookJ:
    case ta::kEntryRelayMessage2:
    case ta::kEntryRelayMessage3:
      for (std::size_t i = 0, used = 0; i < args.count && used < room; ++i) {
        const int k = std::snprintf(rest + used, room - used, "%s%ld%s", i == 0 ? " (" : ", ", w(i),
                                    i + 1 == args.count ? ")" : "");
        if (k < 0) break;
        used += static_cast<std::size_t>(k);
      }
      break;
    default:
      break;
  }
}

}  // namespace qhost::validate
