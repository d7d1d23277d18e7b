/*
 * Turns one call into a module into a short readable line, written straight into the caller's
 * fixed buffer. FormatCallNote puts the call's name first, measures it, and hands the remaining
 * room to code chosen by the entry number. Process and property calls have formatters of their
 * own; the other listed entries print their argument words directly, and an entry without a case
 * leaves just the name. Text that does not fit is cut.
 */
#include "host/validate/CallNote.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "host/reference/PropertyImages.h"
#include "host/reference/SampleFormats.h"

namespace qhost::validate {

namespace {

// Copies the bytes with memcpy, so the address needs no alignment for T. The caller must have
// ruled out null.
template <class T>
T Read(intptr_t address, std::size_t offset = 0) {
  T value;
  std::memcpy(&value, reinterpret_cast<const unsigned char*>(address) + offset, sizeof(T));
  return value;
}

/// Text appended to a fixed buffer, cut at its end: cheap enough for every
/// block a check renders.
class Appender {
 public:
  Appender(char* out, std::size_t size) : out_(out), size_(size) {
    if (size_ > 0) out_[0] = '\0';
  }
  // One byte is kept back for the terminator: with a size of 4, "Process" becomes "Pro" and used_
  // stops at 3, so later Adds change nothing.
  Appender& Add(const char* text) {
    while (*text != '\0' && used_ + 1 < size_) out_[used_++] = *text++;
    if (size_ > 0) out_[used_] = '\0';
    return *this;
  }
  Appender& Decimal(long value) {
    char digits[24];
    int n = 0;
    // Negating in unsigned arithmetic keeps the lowest long defined, as its magnitude does not fit
    // a signed long.
    unsigned long magnitude =
        value < 0 ? 0UL - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
    // Digits come out lowest first, and the do loop runs once even for 0. For -42 digits holds
    // '2', '4', '-', which the copy below turns round.
    do {
      digits[n++] = static_cast<char>('0' + magnitude % 10);
      magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) digits[n++] = '-';
    char text[24];
    for (int i = 0; i < n; ++i) text[i] = digits[n - 1 - i];
    text[n] = '\0';
    return Add(text);
  }

 private:
  char* out_;
  std::size_t size_;
  std::size_t used_ = 0;
};

/// "(float32, count 64, muted, null phase data)" for a block.
void ProcessArguments(const CallWords& args, MuteKnown mute, char* out, std::size_t size) {
  const auto* inputs = reinterpret_cast<ta::BufferRecord* const*>(args.word[0]);
  const auto* outputs = reinterpret_cast<ta::BufferRecord* const*>(args.word[1]);
  Appender text(out, size);
  // Format, count and output data are read from the first output record, so without it the note
  // ends here. A null list and a null first record read the same.
  if (inputs == nullptr || outputs == nullptr || outputs[0] == nullptr) {
    text.Add(inputs == nullptr ? " (null inputs)" : " (null outputs)");
    return;
  }
  const ta::BufferRecord& o = *outputs[0];
  const auto format = reference::FormatFromFlags(o.flags);
  if (format) {
    text.Add(" (").Add(reference::Info(*format).name);
  } else {
    char flags[32];
    std::snprintf(flags, sizeof(flags), " (flags 0x%x", static_cast<unsigned>(o.flags));
    text.Add(flags);
  }
  text.Add(", count ").Decimal(static_cast<long>(o.count));
  if (mute == MuteKnown::kOn) text.Add(", muted");
  if (inputs[0] == nullptr || inputs[0]->data == nullptr) text.Add(", null phase data");
  if (inputs[1] == nullptr || inputs[1]->data == nullptr) text.Add(", null ampl data");
  if (o.data == nullptr) text.Add(", null output data");
  text.Add(")");
}

// The order of the cases matters: an unknown index is printed as a number before shape is used,
// and a null value is caught before the Reads below. A get shows the name without reading through
// the value address.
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

/// reference::CallName, its table made once.
const char* CallName(int call) {
  // The lambda runs on the first call, and later calls just index the table. The extra last slot
  // serves numbers outside 0 to kCallCount - 1.
  static const auto names = [] {
    std::array<const char*, reference::kCallCount + 1> table{};
    for (int i = 0; i < reference::kCallCount; ++i) table[i] = reference::CallName(i);
    table[reference::kCallCount] = reference::CallName(-1);
    return table;
  }();
  return names[call >= 0 && call < reference::kCallCount ? call : reference::kCallCount];
}

}  // namespace

void FormatCallNote(int call, const CallWords& args, MuteKnown mute, char* out, std::size_t size) {
  Appender(out, size).Add(CallName(call));
  const std::size_t n = std::strlen(out);
  // A name that fills the buffer leaves no room for arguments. Otherwise rest points at the name's
  // terminator, which the next text overwrites.
  if (n + 1 >= size) return;
  char* rest = out + n;
  const std::size_t room = size - n;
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
      // snprintf returns the length it wanted, not what fitted, so used can pass room after a cut;
      // the loop condition then stops before room - used wraps. Words 1, 2, 3 give " (1, 2, 3)".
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
