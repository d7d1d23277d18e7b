// Fuzz target: reads its input as a sequence of host actions and drives the
// effect through its exports and its table of operations, checking after
// every call what a host may rely on.
//
// The effect is linked in statically (quivlet_core + the export layer), so
// the checks can also read the effect's state through its test probe: the
// sample counter is visible to no host, and the expected output of every
// block is computed here from the state the effect held when the block
// started.
//
// Any broken check prints what it saw and aborts, which libFuzzer reports
// as a crash and the corpus replay reports as a failed test.
#include <algorithm>
#include <array>
#include <bit>
#include <cinttypes>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#include "host/core/Operations.h"
#include "host/core/RawTable.h"
#include "host/reference/Identity.h"
#include "host/reference/Oscillator.h"
#include "host/reference/PitchRules.h"
#include "host/reference/PropertyImages.h"
#include "host/reference/SampleConversions.h"
#include "host/reference/SampleFormats.h"
#include "plugin/PlugIn.h"
#include "plugin/dsp/RenderKernels.h"
#include "plugin/dsp/Sine.h"
#include "sdk/TAEffect.h"
#include "tests/PlugInProbe.h"

TA_EXPORT void TA_CDECL TAMOLFDefProps(char* name, int32_t* kindCode, void* defaults) noexcept;
TA_EXPORT TAEffect* TA_CDECL LoadEffect(ta::HostCallback hostCallback, void* hostInstance,
                                        int32_t hostParam) noexcept;
TA_EXPORT int32_t TA_CDECL UnLoadEffect(TAEffect* effect) noexcept;

namespace {

namespace ops = qhost::ops;
namespace ref = qhost::reference;
using quivlet::PlugIn;

// MinGW builds use the C99 printf of the MinGW runtime (see CMakeLists.txt).
#if defined(__MINGW32__)
#define QUIVLET_PRINTF_LIKE __attribute__((format(gnu_printf, 1, 2)))
#else
#define QUIVLET_PRINTF_LIKE __attribute__((format(printf, 1, 2)))
#endif

[[noreturn]] QUIVLET_PRINTF_LIKE void Fail(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::fputs("host action check failed: ", stderr);
  std::vfprintf(stderr, format, args);
  std::fputc('\n', stderr);
  va_end(args);
  std::abort();
}

#define CHECK(cond, ...) \
  do {                   \
    if (!(cond)) {       \
      Fail(__VA_ARGS__); \
    }                    \
  } while (false)

// ---- Input ------------------------------------------------------------------

/// Consumes the fuzz input; past its end every read gives zero bytes.
class Input {
 public:
  Input(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  bool Done() const { return pos_ >= size_; }

  void Bytes(void* out, std::size_t n) {
    const std::size_t available = pos_ < size_ ? std::min(n, size_ - pos_) : 0;
    if (available > 0) std::memcpy(out, data_ + pos_, available);
    std::memset(static_cast<uint8_t*>(out) + available, 0, n - available);
    pos_ += available;
  }
  template <class T>
  T Raw() {
    T value;
    Bytes(&value, sizeof(value));
    return value;
  }
  uint8_t U8() { return Raw<uint8_t>(); }
  uint32_t U32() { return Raw<uint32_t>(); }
  bool Bit() { return (U8() & 1) != 0; }

 private:
  const uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

/// A double: mostly values that sit on a limit or break arithmetic, else raw bits.
double PickDouble(Input& in) {
  static constexpr double kSpecial[] = {0.0,
                                        -0.0,
                                        1.0,
                                        -1.0,
                                        kNaN,
                                        -kNaN,
                                        kInf,
                                        -kInf,
                                        1.7976931348623157e308,
                                        -1.7976931348623157e308,
                                        2.2250738585072014e-308,
                                        4.9406564584124654e-324,
                                        -4.9406564584124654e-324,
                                        440.0,
                                        1000.0,
                                        20000.0,
                                        ref::kHighestFrequency,
                                        ref::kHighestFrequency + 0.001,
                                        ref::kLowestFrequency,
                                        0.007984178,
                                        9.0,
                                        9.5,
                                        -11.0,
                                        -11.5,
                                        11.0,
                                        11.99,
                                        50.0,
                                        50.5,
                                        -50.0,
                                        -50.5,
                                        0.5,
                                        1e9,
                                        -1e9,
                                        3.0e10,
                                        2147483648.0,
                                        -2147483649.0,
                                        32767.0,
                                        -32768.0,
                                        65536.0,
                                        1e300};
  const uint8_t selector = in.U8();
  if (selector < 2 * std::size(kSpecial)) return kSpecial[selector % std::size(kSpecial)];
  return in.Raw<double>();
}

/// An int32: mostly small values, limits and common rates, else raw.
int32_t PickInt(Input& in) {
  static constexpr int32_t kSpecial[] = {0,     1,     -1,    2,      3,         4,
                                         44100, 48000, 96000, 192000, INT32_MAX, INT32_MIN,
                                         7,     -7,    0x20,  0x40,   0x08,      0x04};
  const uint8_t selector = in.U8();
  if (selector < 3 * std::size(kSpecial)) return kSpecial[selector % std::size(kSpecial)];
  return static_cast<int32_t>(in.U32());
}

/// Pin type flags: the recognised patterns and their neighbours, else raw.
uint32_t PickFlags(Input& in) {
  static constexpr uint32_t kSpecial[] = {
      0x08, 0x04, 0x20,  0x40,  0x02,  0x42,  0x10,  0x00, 0x0C,  0x28, 0x24, 0x61, 0x21,      0x09,
      0x05, 0x41, 0x101, 0x108, 0x104, 0x120, 0x140, 0x6C, 0x100, 0x01, 0x11, 0x80, 0xFFFFFFFF};
  const uint8_t selector = in.U8();
  if (selector < 6 * std::size(kSpecial)) return kSpecial[selector % std::size(kSpecial)];
  return in.U32();
}

// ---- Helpers ---------------------------------------------------------------

// The oracle's work per sample and per byte runs without coverage
// instrumentation: its loops and comparisons would cost more than the calls
// they check and tell the fuzzer nothing about the effect. The large pieces
// stay out of line, since code inlined into an instrumented caller is
// instrumented with it.
#if defined(__clang__)
#define QUIVLET_ORACLE __attribute__((no_sanitize("coverage")))
#define QUIVLET_ORACLE_PART __attribute__((no_sanitize("coverage"), noinline))
#else
#define QUIVLET_ORACLE
#define QUIVLET_ORACLE_PART
#endif

bool SameDouble(double a, double b) {
  if (std::isnan(a) && std::isnan(b)) return true;
  return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b);
}

/// The largest block the fuzzer sends, in samples (32 of the kernel's
/// chunks), and its size in bytes. Larger blocks render the same chunks
/// again, only more slowly: each costs as much as hundreds of short
/// actions, and the fuzzer would spend most of its time in them.
constexpr std::size_t kMaxCount = 2048;
constexpr std::size_t kMaxBlockBytes = kMaxCount * 8;

#if defined(__SANITIZE_ADDRESS__)
#define QUIVLET_FUZZ_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUIVLET_FUZZ_ASAN 1
#endif
#endif

#if defined(QUIVLET_FUZZ_ASAN)
#include <sanitizer/asan_interface.h>
#define QUIVLET_POISON(address, size) ASAN_POISON_MEMORY_REGION(address, size)
#define QUIVLET_UNPOISON(address, size) ASAN_UNPOISON_MEMORY_REGION(address, size)
#else
#define QUIVLET_POISON(address, size) ((void)(address), (void)(size))
#define QUIVLET_UNPOISON(address, size) ((void)(address), (void)(size))
#endif

/// A byte area with guard bytes on both sides, checked after each call.
///
/// Areas live in a few fixed slots, taken and given back in stack order, so
/// that an action allocates nothing. Under AddressSanitizer everything of a
/// slot outside the area and its guards stays poisoned, so an access beyond
/// the guards is reported as it would be past the end of an allocation.
class Guarded {
 public:
  static constexpr std::size_t kGuard = 32;
  static constexpr uint8_t kGuardByte = 0xC3;

  /// `misalign` bytes off the slot's alignment, as a host's buffer may be.
  Guarded(std::size_t size, uint8_t fill, std::size_t misalign = 0)
      : size_(size), slot_(Take()), start_(kGuard + misalign) {
    CHECK(size <= kMaxBlockBytes && misalign < kMaxMisalign, "area of %zu bytes", size);
    QUIVLET_UNPOISON(Span(), SpanSize());
    std::memset(Span(), kGuardByte, kGuard);
    std::memset(data(), fill, size);
    std::memset(data() + size, kGuardByte, kGuard);
  }
  ~Guarded() {
    QUIVLET_POISON(Span(), SpanSize());
    CHECK(slot_ == used_ - 1, "areas given back out of order");
    --used_;
  }
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  uint8_t* data() { return slots_[slot_].bytes + start_; }
  std::size_t size() const { return size_; }

  void CheckGuards(const char* what) const {
    const uint8_t* before = slots_[slot_].bytes + start_ - kGuard;
    const uint8_t* after = slots_[slot_].bytes + start_ + size_;
    if (std::memcmp(before, kGuardBytes.data(), kGuard) == 0 &&
        std::memcmp(after, kGuardBytes.data(), kGuard) == 0) {
      return;
    }
    for (std::size_t i = 0; i < kGuard; ++i) {
      CHECK(before[i] == kGuardByte, "%s: byte %zd before the area written", what,
            static_cast<std::ptrdiff_t>(i) - static_cast<std::ptrdiff_t>(kGuard));
      CHECK(after[i] == kGuardByte, "%s: byte %zu past the area written", what, size_ + i);
    }
  }

 private:
  static constexpr std::size_t kMaxMisalign = 16;
  static constexpr std::size_t kSlotSize = kMaxBlockBytes + 2 * kGuard + kMaxMisalign;
  /// The most areas alive at once: a block's three, and three more while
  /// the kernels are checked on a copy of it.
  static constexpr int kSlots = 8;

  struct Slot {
    alignas(64) uint8_t bytes[kSlotSize];
  };
  static inline Slot slots_[kSlots];
  static inline int used_ = 0;
  static constexpr std::array<uint8_t, kGuard> kGuardBytes = [] {
    std::array<uint8_t, kGuard> bytes{};
    bytes.fill(kGuardByte);
    return bytes;
  }();

  static int Take() {
    static const bool poisoned = [] {
      QUIVLET_POISON(slots_, sizeof(slots_));
      return true;
    }();
    (void)poisoned;
    CHECK(used_ < kSlots, "more than %d areas at once", kSlots);
    return used_++;
  }
  uint8_t* Span() { return slots_[slot_].bytes + start_ - kGuard; }
  std::size_t SpanSize() const { return size_ + 2 * kGuard; }

  std::size_t size_;
  int slot_;
  std::size_t start_;
};

/// Compares an area with what it should hold, naming the first bad byte.
QUIVLET_ORACLE_PART void CheckBytes(const char* what, const uint8_t* got, const uint8_t* want,
                                    std::size_t n) {
  if (n == 0 || std::memcmp(got, want, n) == 0) return;
  for (std::size_t i = 0; i < n; ++i) {
    CHECK(got[i] == want[i], "%s: byte %zu is 0x%02x, expected 0x%02x", what, i, got[i], want[i]);
  }
}

/// A copy of a small area (a property value, a record), on the stack.
class SmallCopy {
 public:
  static constexpr std::size_t kCapacity = 64;
  SmallCopy(const uint8_t* from, std::size_t n) : size_(n) {
    CHECK(n <= kCapacity, "copy of %zu bytes", n);
    std::memcpy(bytes_.data(), from, n);
  }
  uint8_t* data() { return bytes_.data(); }
  const uint8_t* data() const { return bytes_.data(); }
  std::size_t size() const { return size_; }

 private:
  std::size_t size_;
  std::array<uint8_t, kCapacity> bytes_;
};

/// Checks that an area still holds `fill` in every byte.
QUIVLET_ORACLE_PART void CheckFilled(const char* what, const uint8_t* got, uint8_t fill,
                                     std::size_t n) {
  // Every byte equals the first, and the first is `fill`.
  if (n == 0 || (got[0] == fill && std::memcmp(got, got + 1, n - 1) == 0)) return;
  for (std::size_t i = 0; i < n; ++i) {
    CHECK(got[i] == fill, "%s: byte %zu is 0x%02x, expected 0x%02x", what, i, got[i], fill);
  }
}

// ---- Effect state ------------------------------------------------------------

using State = quivlet::PlugInProbe::State;

State Snapshot(const PlugIn* p) {
  return quivlet::PlugInProbe::Read(*p);
}

void CheckState(const char* what, const State& got, const State& want) {
  CHECK(got.pinType == want.pinType, "%s: pinType %" PRId32 ", expected %" PRId32, what,
        got.pinType, want.pinType);
  CHECK(got.sampleRate == want.sampleRate, "%s: sampleRate %" PRId32 ", expected %" PRId32, what,
        got.sampleRate, want.sampleRate);
  CHECK(got.sampleCounter == want.sampleCounter, "%s: sampleCounter %" PRId32 ", expected %" PRId32,
        what, got.sampleCounter, want.sampleCounter);
  CHECK(got.mute == want.mute, "%s: mute %" PRId32 ", expected %" PRId32, what, got.mute,
        want.mute);
  CHECK(SameDouble(got.octave, want.octave), "%s: octave %.17g, expected %.17g", what, got.octave,
        want.octave);
  CHECK(SameDouble(got.semitone, want.semitone), "%s: semitone %.17g, expected %.17g", what,
        got.semitone, want.semitone);
  CHECK(SameDouble(got.cents, want.cents), "%s: cents %.17g, expected %.17g", what, got.cents,
        want.cents);
  CHECK(SameDouble(got.frequency, want.frequency), "%s: frequency %.17g, expected %.17g", what,
        got.frequency, want.frequency);
}

int32_t WrapAdd(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// ---- The host --------------------------------------------------------------

struct Message {
  int32_t message;
  int32_t a;
  intptr_t b;
};

/// The messages of one action, in a fixed array (no action sends more
/// than four).
class MessageLog {
 public:
  void push_back(const Message& m) {
    CHECK(size_ < kCapacity, "more than %zu messages in one action", kCapacity);
    messages_[size_++] = m;
  }
  void clear() { size_ = 0; }
  std::size_t size() const { return size_; }
  const Message& operator[](std::size_t i) const { return messages_[i]; }

 private:
  static constexpr std::size_t kCapacity = 16;
  std::array<Message, kCapacity> messages_{};
  std::size_t size_ = 0;
};

struct Host {
  // Answers.
  int32_t pinTypeAnswer = 0x20;
  int32_t sampleRateAnswer = 48000;
  int32_t reply = 0;
  std::array<uint8_t, ta::kPinFormatRecordSize> pinFormat{};  ///< the host's current format
  std::size_t fillBytes = ta::kPinFormatRecordSize;           ///< message 9 fills this many
  bool readBackOnNotice = false;

  // What the effect sent during the current action.
  MessageLog messages;
  // Property values read back from within change notices.
  bool readBack = false;
  double readFrequency = 0;
  std::array<double, 3> readPitch{};
  int32_t readMute = 0;
  void* effect = nullptr;
};

void CheckDescriptor(int32_t more, const void* descriptor);

int32_t TA_CDECL HostAnswer(TAEffect* effect, int32_t message, int32_t a, intptr_t b) {
  auto* host = qhost::ReadAt<Host*>(effect, ta::kOffsetHostInstance);
  host->messages.push_back({message, a, b});
  void* pointer = reinterpret_cast<void*>(b);
  switch (message) {
    case ta::kMsgQuerySetting:
      CHECK(b == 1, "message 11 with b=%" PRIdPTR, b);
      CHECK(a == ta::kQueryPinType || a == ta::kQuerySampleRate, "message 11 selector %" PRId32, a);
      return a == ta::kQueryPinType ? host->pinTypeAnswer : host->sampleRateAnswer;
    case ta::kMsgReadPinFormat:
      CHECK(a == 0 && pointer != nullptr, "message 9 with a=%" PRId32 " b=%p", a, pointer);
      std::memcpy(pointer, host->pinFormat.data(), host->fillBytes);
      return host->reply;
    case ta::kMsgApplyPinFormat:
      CHECK(a == 0 && pointer != nullptr, "message 7 with a=%" PRId32 " b=%p", a, pointer);
      std::memcpy(host->pinFormat.data(), pointer, ta::kPinFormatRecordSize);
      return host->reply;
    case ta::kMsgAddProperty:
      CheckDescriptor(a, pointer);
      return host->reply;
    case ta::kMsgPropertyChanged:
      CHECK(a >= 0 && a <= 3 && b == 0, "message 29 with a=%" PRId32 " b=%" PRIdPTR, a, b);
      if (host->readBackOnNotice && host->effect != nullptr) {
        // A host may read the changed property back at once.
        host->readBack = true;
        ops::GetProperty(host->effect, 1, &host->readMute);
        ops::GetProperty(host->effect, 2, &host->readFrequency);
        ops::GetProperty(host->effect, 3, host->readPitch.data());
      }
      return host->reply;
    case ta::kMsgNotify129:
    case ta::kMsgNotify130:
      CHECK(a == 0 && b == 0, "message %" PRId32 " with a=%" PRId32 " b=%" PRIdPTR, message, a, b);
      return host->reply;
    default:
      Fail("unexpected message %" PRId32 " (a=%" PRId32 ", b=%" PRIdPTR ")", message, a, b);
  }
}

QUIVLET_ORACLE_PART void CheckDescriptor(int32_t more, const void* pointer) {
  CHECK(pointer != nullptr, "message 27 without a descriptor");
  ta::PropertyDescriptor d;
  std::memcpy(&d, pointer, sizeof(d));
  const ref::PropertyShape* shape = ref::FindShape(d.index);
  CHECK(shape != nullptr, "descriptor index %" PRId32, d.index);
  CHECK(more == shape->more, "descriptor %" PRId32 " with more=%" PRId32, d.index, more);
  CHECK(d.typeCode == shape->typeCode && d.valueSize == shape->valueSize,
        "descriptor %" PRId32 ": type %" PRId32 " size %" PRId32, d.index, d.typeCode, d.valueSize);
  // Name zero-filled after its end, flag, padding: the bytes up to the
  // detail address as a whole.
  const std::vector<uint8_t> image = ref::DescriptorImage(*shape);
  CHECK(std::memcmp(pointer, image.data(), image.size()) == 0,
        "descriptor %" PRId32 ": bytes before the detail address differ", d.index);
  if (shape->detailKind == 0) {
    CHECK(d.detail == nullptr, "descriptor %" PRId32 ": unexpected detail", d.index);
    return;
  }
  CHECK(d.detail != nullptr, "descriptor %" PRId32 ": missing detail", d.index);
  ta::DetailHeader header;
  std::memcpy(&header, d.detail, sizeof(header));
  const std::vector<uint8_t> detail = ref::DetailImage(shape->detailKind);
  CHECK(header.kind == shape->detailKind && header.size == static_cast<int32_t>(detail.size()),
        "descriptor %" PRId32 ": detail kind %" PRId32 " size %" PRId32, d.index, header.kind,
        header.size);
  CHECK(std::memcmp(d.detail, detail.data(), detail.size()) == 0,
        "descriptor %" PRId32 ": detail record bytes differ", d.index);
}

void CheckMessages(const char* what, const Host& host, std::initializer_list<Message> want) {
  CHECK(host.messages.size() == want.size(), "%s: %zu messages sent, expected %zu", what,
        host.messages.size(), want.size());
  std::size_t i = 0;
  for (const Message& m : want) {
    const Message& got = host.messages[i];
    CHECK(got.message == m.message && got.a == m.a && got.b == m.b,
          "%s: message %zu is (%" PRId32 ", %" PRId32 ", %" PRIdPTR "), expected (%" PRId32
          ", %" PRId32 ", %" PRIdPTR ")",
          what, i, got.message, got.a, got.b, m.message, m.a, m.b);
    ++i;
  }
}

// ---- Sample formats --------------------------------------------------------

using ref::SampleFormat;

/// The format samples of an input or output are read in: the block's, or
/// float64 where the output flags choose none.
SampleFormat PinsOf(std::optional<SampleFormat> format) {
  return format.value_or(SampleFormat::kFloat64);
}

QUIVLET_ORACLE bool SameSample(SampleFormat f, const uint8_t* got, const uint8_t* want) {
  if (f == SampleFormat::kFloat32) {
    float a, b;
    std::memcpy(&a, got, 4);
    std::memcpy(&b, want, 4);
    if (std::isnan(a) && std::isnan(b)) return true;
  } else if (f == SampleFormat::kFloat64) {
    double a, b;
    std::memcpy(&a, got, 8);
    std::memcpy(&b, want, 8);
    if (std::isnan(a) && std::isnan(b)) return true;
  }
  return std::memcmp(got, want, ref::Info(f).bytes) == 0;
}

/// Fills an input buffer: raw fuzz bytes continued by a generator, or one
/// value repeated.
QUIVLET_ORACLE_PART void FillInput(Input& in, std::optional<SampleFormat> f, uint8_t* data,
                                   std::size_t count) {
  const std::size_t bps = ref::Info(PinsOf(f)).bytes;
  const uint8_t mode = in.U8() % 4;
  if (mode == 0) {
    const double value = PickDouble(in);
    if (count == 0) return;
    ref::StoreModuleSample(PinsOf(f), value, data);
    // Doubling copies of the first sample.
    for (std::size_t done = bps; done < count * bps; done *= 2) {
      std::memcpy(data + done, data, std::min(done, count * bps - done));
    }
    return;
  }
  const std::size_t bytes = count * bps;
  const std::size_t raw = std::min<std::size_t>(in.U8(), bytes);
  in.Bytes(data, raw);
  // The rest from a xorshift generator, eight bytes a step.
  uint64_t x = in.U32() | 1;
  const auto next = [&x] {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return x;
  };
  std::size_t i = raw;
  for (; i + sizeof(x) <= bytes; i += sizeof(x)) {
    const uint64_t word = next();
    std::memcpy(data + i, &word, sizeof(word));
  }
  for (uint64_t word = next(); i < bytes; ++i, word >>= 8) data[i] = static_cast<uint8_t>(word);
  if (mode == 1 && f) {
    // Moderate values: every bit of the formula matters, none overflows.
    for (std::size_t i = 0; i < count; ++i) {
      const double v = static_cast<double>(static_cast<int8_t>(data[i * bps])) / 16.0;
      ref::StoreModuleSample(*f, ref::Info(*f).isInteger ? v * 1000.0 : v, data + i * bps);
    }
  }
}

// ---- The session -----------------------------------------------------------

/// QUIVLET_FUZZ_TRACE=1 lists the actions of a replayed input, and the
/// format and count of every block.
bool Tracing() {
  static const bool trace = std::getenv("QUIVLET_FUZZ_TRACE") != nullptr;
  return trace;
}

class Session {
 public:
  explicit Session(Input& in) : in_(in) { Create(); }
  ~Session() { Destroy(); }

  /// Runs the input's actions, at most kMaxActions of them: a longer
  /// session finds little that a few shorter ones would not, and a short one
  /// leaves the fuzzer more inputs per second to vary.
  void Run() {
    constexpr int kMaxActions = 64;
    for (int n = 0; n < kMaxActions && !in_.Done(); ++n) Step();
  }

 private:
  PlugIn* plugin() const { return static_cast<PlugIn*>(effect_); }
  State state() const { return Snapshot(plugin()); }

  void Create() {
    host_.messages.clear();
    host_.effect = nullptr;
    effect_ = LoadEffect(&HostAnswer, &host_, PickInt(in_));
    CHECK(effect_ != nullptr, "LoadEffect returned null");
    host_.effect = effect_;
    CheckMessages("LoadEffect", host_,
                  {{ta::kMsgQuerySetting, ta::kQueryPinType, 1},
                   {ta::kMsgQuerySetting, ta::kQuerySampleRate, 1}});
    const State s = state();
    const ref::Pitch a4;  // a new instance's pitch
    const State want{
        host_.pinTypeAnswer, host_.sampleRateAnswer, 0, 0, a4.octave, a4.semitone, a4.cents,
        a4.frequency};
    CheckState("LoadEffect", s, want);
    CHECK(std::signbit(s.cents), "LoadEffect: cents is not negative zero");
    host_.messages.clear();
  }

  void Destroy() {
    host_.messages.clear();
    CHECK(UnLoadEffect(effect_) == 1, "UnLoadEffect did not return 1");
    CheckMessages("UnLoadEffect", host_, {});
    effect_ = nullptr;
  }

  void Step() {
    host_.messages.clear();
    host_.readBack = false;
    const uint8_t op = in_.U8();
    if (Tracing()) std::fprintf(stderr, "action %d\n", op % 20);
    switch (op % 20) {
      case 0:
      case 1:
      case 2:
        return Process();
      case 3:
        return Reset();
      case 4:
      case 5:
        return SetProperty();
      case 6:
        return GetProperty();
      case 7:
        return GetPinFormat();
      case 8:
        return GetPinName();
      case 9:
        return RequestPinFormat();
      case 10:
        return SampleRateChanged();
      case 11:
        return PinTypeChanged();
      case 12:
        return RegisterProperties();
      case 13:
        return NameAndNotices();
      case 14:
        return ReservedHooks();
      case 15:
        return DefProps();
      case 16:
        return Recreate();
      case 17:
        return HostSettings();
      case 18:
        return JumpTime();
      default:
        return ProcessCycle();
    }
  }

  // ---- Rendering -----------------------------------------------------------

  /// A block's sample count. Mostly up to two of the kernel's 64-sample
  /// chunks and one more sample, so that an input runs many actions
  /// quickly: the counts around chunk edges up to four chunks, and two raw
  /// bytes taken modulo 129. One selector in 256 gives the largest block,
  /// one more any count up to it.
  int32_t PickCount() {
    static constexpr int32_t kLargest = static_cast<int32_t>(kMaxCount);
    const uint8_t selector = in_.U8();
    switch (selector % 8) {
      case 0:
        return selector >> 3;  // 0 to 31
      case 1: {
        if (selector == 1) return kLargest;
        if (selector == 9) return static_cast<int32_t>(in_.Raw<uint16_t>() % (kLargest + 1));
        const int k = (selector >> 3) % 12;
        return 64 * (1 + k / 3) + k % 3 - 1;  // 63, 64, 65, 127, ... 257
      }
      case 2: {
        static constexpr int32_t kNegative[] = {-1, -2, -8192, INT32_MIN};
        return kNegative[(selector >> 3) % 4];
      }
      case 3:
        return 1;
      default:
        return static_cast<int32_t>(in_.Raw<uint16_t>() % 129);
    }
  }

  void Process() {
    const uint32_t outFlags = PickFlags(in_);
    const uint8_t shape = in_.U8();
    ProcessBlock(outFlags, PickCount(), shape);
  }

  /// Renders a run of blocks in one format, as a host does between resets.
  void ProcessCycle() {
    const uint32_t outFlags = PickFlags(in_);
    const int blocks = 1 + in_.U8() % 8;
    for (int i = 0; i < blocks; ++i) {
      ProcessBlock(outFlags, static_cast<int32_t>(in_.Raw<uint16_t>() % 129), 0);
    }
  }

  QUIVLET_ORACLE_PART void ProcessBlock(uint32_t outFlags, int32_t count, uint8_t shape) {
    const bool phaseNull = (shape & 0x01) != 0;
    const bool amplNull = (shape & 0x02) != 0;
    const bool outNull = (shape & 0x04) != 0;
    const bool inPlace = (shape & 0x38) == 0x38;  // output written over the phase input
    const std::optional<SampleFormat> format = ref::FormatFromFlags(outFlags);
    const SampleFormat pins = PinsOf(format);
    const std::size_t bps = ref::Info(pins).bytes;
    // Counts never exceed kMaxCount; the bound also tells the compiler so.
    const std::size_t samples = count > 0 ? std::min<std::size_t>(count, kMaxCount) : 0;
    const uint8_t outFill = in_.U8();
    if (Tracing()) {
      std::fprintf(stderr, "  block: flags 0x%" PRIx32 ", count %" PRId32 ", shape 0x%x\n",
                   outFlags, count, shape);
    }

    // Host buffers need not be aligned for their sample type.
    const std::size_t misalign = (shape & 0x40) == 0 ? 0 : ((shape & 0x80) == 0 ? 1 : 3);
    Guarded phase(samples * bps, 0, misalign), ampl(samples * bps, 0, misalign),
        out(samples * bps, outFill, misalign);
    FillInput(in_, format, phase.data(), samples);
    FillInput(in_, format, ampl.data(), samples);
    // The inputs as handed over, and the output as it must be afterwards;
    // kept from block to block, so that a block allocates nothing.
    static std::array<uint8_t, kMaxBlockBytes> phaseBefore, amplBefore, expected;
    std::memcpy(phaseBefore.data(), phase.data(), phase.size());
    std::memcpy(amplBefore.data(), ampl.data(), ampl.size());
    uint8_t* outData = inPlace ? phase.data() : out.data();
    std::memcpy(expected.data(), outData, samples * bps);

    ta::BufferRecord records[3] = {
        {phaseNull ? nullptr : phase.data(), in_.U32(), in_.U32(), PickInt(in_)},
        {amplNull ? nullptr : ampl.data(), in_.U32(), in_.U32(), PickInt(in_)},
        {outNull ? nullptr : outData, outFlags, in_.U32(), count},
    };
    ta::BufferRecord recordsBefore[3];
    std::memcpy(recordsBefore, records, sizeof(records));
    ta::BufferRecord* inputs[2] = {&records[0], &records[1]};
    ta::BufferRecord* outputs[1] = {&records[2]};

    const State before = state();
    const int32_t result = ops::Process(effect_, inputs, outputs, static_cast<int32_t>(in_.U32()));
    const bool checkKernels = in_.U8() % 4 == 1;  // one block in four
    const State after = state();

    char what[96];
    std::snprintf(what, sizeof(what), "Process(flags 0x%" PRIx32 ", count %" PRId32 ", shape 0x%x)",
                  outFlags, count, shape);
    CHECK(result == 1, "%s returned %" PRId32, what, result);
    CheckMessages(what, host_, {});
    CHECK(std::memcmp(records, recordsBefore, sizeof(records)) == 0, "%s changed a buffer record",
          what);
    phase.CheckGuards("phase input");
    ampl.CheckGuards("ampl input");
    out.CheckGuards("output");
    if (inPlace) {
      CheckFilled("unused output area", out.data(), outFill, out.size());
    } else {
      CheckBytes("phase input", phase.data(), phaseBefore.data(), phase.size());
    }
    CheckBytes("ampl input", ampl.data(), amplBefore.data(), ampl.size());

    // What the block must have done, from the state it started with.
    State want = before;
    const bool silent = phaseNull || amplNull || before.mute != 0;
    const bool writesSilence = !outNull && format && samples > 0;
    if (count < 0) {
      // Outside the host's contract: nothing written; the counter may move.
      want.sampleCounter = after.sampleCounter;
    } else if (before.sampleRate <= 0) {
      // No time base: silence, and time stands still.
      if (writesSilence) std::memset(expected.data(), 0, samples * bps);
    } else if (silent) {
      if (writesSilence) std::memset(expected.data(), 0, samples * bps);
      want.sampleCounter = WrapAdd(before.sampleCounter, count);
    } else if (outNull) {
      want.sampleCounter = WrapAdd(before.sampleCounter, count);
    } else if (format) {
      for (std::size_t i = 0; i < samples; ++i) {
        const double arg =
            ref::Argument(WrapAdd(before.sampleCounter, static_cast<int32_t>(i)), before.sampleRate,
                          before.frequency, ref::LoadSample(pins, phaseBefore.data(), i));
        const double v = quivlet::dsp::Sin(arg) * ref::LoadSample(pins, amplBefore.data(), i);
        ref::StoreModuleSample(*format, v, expected.data() + i * bps);
      }
      want.sampleCounter = WrapAdd(before.sampleCounter, count);
    }
    CheckState(what, after, want);
    // Sample by sample only where the bytes differ: NaNs match any NaN.
    const bool sameBytes =
        samples == 0 || std::memcmp(outData, expected.data(), samples * bps) == 0;
    for (std::size_t i = 0; !sameBytes && i < samples; ++i) {
      const uint8_t* got = outData + i * bps;
      const uint8_t* exp = expected.data() + i * bps;
      if (!format ? std::memcmp(got, exp, bps) != 0 : !SameSample(*format, got, exp)) {
        Fail("%s: sample %zu of %zu wrong (counter %" PRId32 ", rate %" PRId32
             ", frequency %.17g, phase %.17g, ampl %.17g, got %.17g, expected %.17g)",
             what, i, samples, before.sampleCounter, before.sampleRate, before.frequency,
             ref::LoadSample(pins, phaseBefore.data(), i),
             ref::LoadSample(pins, amplBefore.data(), i), ref::LoadSample(pins, got, 0),
             ref::LoadSample(pins, exp, 0));
      }
    }
    // Process runs the fastest build of the kernel this processor has, whose
    // output was just checked; every build must give the same bits on the
    // same block. Where the processor has the AVX2 build, the baseline build
    // runs on a copy of the blocks the input picks (a quarter of the byte
    // values pick one).
    const bool rendered = before.sampleRate > 0 && !silent && !outNull && samples > 0;
    if (checkKernels && rendered && format && quivlet::dsp::HaveAvx2()) {
      CheckKernel(*format, false, phaseBefore.data(), amplBefore.data(), samples, misalign, before,
                  expected.data());
    }
  }

  template <class T>
  static uint32_t RunKernel(bool avx2, const uint8_t* phase, const uint8_t* ampl, uint8_t* out,
                            int32_t count, uint32_t counter, double rate,
                            const std::atomic<double>& frequency) {
    return quivlet::dsp::KernelFor<T>(avx2)(phase, ampl, out, count, counter, rate, frequency);
  }

  QUIVLET_ORACLE_PART static void CheckKernel(SampleFormat format, bool avx2,
                                              const uint8_t* phaseBytes, const uint8_t* amplBytes,
                                              std::size_t samples, std::size_t misalign,
                                              const State& before, const uint8_t* expected) {
    const std::size_t bps = ref::Info(format).bytes;
    const std::size_t bytes = samples * bps;
    Guarded phase(bytes, 0, misalign), ampl(bytes, 0, misalign), out(bytes, 0xA5, misalign);
    std::memcpy(phase.data(), phaseBytes, bytes);
    std::memcpy(ampl.data(), amplBytes, bytes);
    const std::atomic<double> frequency(before.frequency);
    const auto counter = static_cast<uint32_t>(before.sampleCounter);
    const auto count = static_cast<int32_t>(samples);
    const double rate = before.sampleRate;
    uint32_t end = 0;
    switch (format) {
      case SampleFormat::kInt16:
        end = RunKernel<int16_t>(avx2, phase.data(), ampl.data(), out.data(), count, counter, rate,
                                 frequency);
        break;
      case SampleFormat::kInt32:
        end = RunKernel<int32_t>(avx2, phase.data(), ampl.data(), out.data(), count, counter, rate,
                                 frequency);
        break;
      case SampleFormat::kFloat32:
        end = RunKernel<float>(avx2, phase.data(), ampl.data(), out.data(), count, counter, rate,
                               frequency);
        break;
      default:
        end = RunKernel<double>(avx2, phase.data(), ampl.data(), out.data(), count, counter, rate,
                                frequency);
        break;
    }
    const char* what = avx2 ? "AVX2 kernel" : "baseline kernel";
    out.CheckGuards(what);
    CHECK(end == counter + static_cast<uint32_t>(count), "%s returned counter %" PRIu32, what, end);
    if (std::memcmp(out.data(), expected, bytes) == 0) return;
    for (std::size_t i = 0; i < samples; ++i) {
      CHECK(SameSample(format, out.data() + i * bps, expected + i * bps),
            "%s: sample %zu of %zu wrong (got %.17g, expected %.17g)", what, i, samples,
            ref::LoadSample(format, out.data(), i), ref::LoadSample(format, expected, i));
    }
  }

  void Reset() {
    State want = state();
    ops::Reset(effect_);
    want.sampleCounter = 0;
    CheckState("Reset", state(), want);
    CheckMessages("Reset", host_, {});
  }

  /// Moves the oscillator's time, as a long run would, to reach large and
  /// wrapping counter values quickly.
  void JumpTime() {
    static constexpr int32_t kTimes[] = {INT32_MAX, INT32_MAX - 7, INT32_MIN,   -1,
                                         1 << 24,   (1 << 24) + 1, 48000 * 3600};
    const uint8_t selector = in_.U8();
    quivlet::PlugInProbe::SetSampleCounter(*plugin(), selector < 2 * std::size(kTimes)
                                                          ? kTimes[selector % std::size(kTimes)]
                                                          : static_cast<int32_t>(in_.U32()));
  }

  // ---- Properties ----------------------------------------------------------

  int32_t PickIndex() {
    const uint8_t selector = in_.U8();
    if (selector < 240) return selector % 5;  // the four properties and one past
    return PickInt(in_);
  }

  void SetProperty() {
    const int32_t index = PickIndex();
    Guarded value(64, 0);
    in_.Bytes(value.data(), ta::kPinFormatRecordSize);
    if (index == 0 && in_.Bit()) {
      const uint32_t flags = PickFlags(in_);
      std::memcpy(value.data() + 4, &flags, 4);
    } else if (index == 1 && in_.Bit()) {
      const int32_t mute = PickInt(in_);
      std::memcpy(value.data(), &mute, 4);
    } else if (index == 2 && in_.Bit()) {
      const double f = PickDouble(in_);
      std::memcpy(value.data(), &f, 8);
    } else if (index == 3) {
      // Each component: the stored one again, or a new value.
      const State s = state();
      const double current[3] = {s.octave, s.semitone, s.cents};
      for (int i = 0; i < 3; ++i) {
        const double v = in_.Bit() ? current[i] : PickDouble(in_);
        std::memcpy(value.data() + 8 * i, &v, 8);
      }
    }
    const SmallCopy valueBefore(value.data(), value.size());
    host_.readBackOnNotice = in_.Bit();

    const State before = state();
    ops::SetProperty(effect_, index, value.data(), static_cast<int32_t>(in_.U32()));
    const State after = state();
    value.CheckGuards("SetProperty value");

    char what[64];
    std::snprintf(what, sizeof(what), "SetProperty(%" PRId32 ")", index);
    State want = before;
    SmallCopy valueWant = valueBefore;
    if (index == 0) {
      uint32_t flags;
      std::memcpy(&flags, valueBefore.data() + 4, 4);
      if (ref::AcceptsPinFormat(flags)) {
        CheckMessages(what, host_,
                      {{ta::kMsgApplyPinFormat, 0, reinterpret_cast<intptr_t>(value.data())},
                       {ta::kMsgPropertyChanged, 0, 0}});
      } else {
        CheckMessages(what, host_, {});
      }
    } else if (index == 1) {
      int32_t mute;
      std::memcpy(&mute, valueBefore.data(), 4);
      if (mute != before.mute) {
        want.mute = mute;
        CheckMessages(what, host_, {{ta::kMsgPropertyChanged, 1, 0}});
      } else {
        CheckMessages(what, host_, {});
      }
    } else if (index == 2) {
      double f;
      std::memcpy(&f, valueBefore.data(), 8);
      if (f == before.frequency) {
        CheckMessages(what, host_, {});
      } else {
        CheckFrequencySetting(what, f, after);
        want.frequency = after.frequency;
        want.octave = after.octave;
        want.semitone = after.semitone;
        want.cents = after.cents;
        CheckMessages(what, host_,
                      {{ta::kMsgPropertyChanged, 3, 0}, {ta::kMsgPropertyChanged, 2, 0}});
      }
    } else if (index == 3) {
      CheckPitchSetting(what, before, after, valueBefore.data(), valueWant.data());
      want.octave = after.octave;
      want.semitone = after.semitone;
      want.cents = after.cents;
      want.frequency = after.frequency;
    } else {
      CheckMessages(what, host_, {});
    }
    CheckState(what, after, want);
    CheckBytes("SetProperty value", value.data(), valueWant.data(), value.size());
    if (host_.readBack) CheckReadBack(what, after);
  }

  /// A frequency setting: the value limited to the accepted range (a NaN
  /// kept), and a note position that describes the same pitch.
  static void CheckFrequencySetting(const char* what, double f, const State& s) {
    const double limited = ref::LimitFrequency(f);
    CHECK(SameDouble(s.frequency, limited), "%s(%.17g): frequency %.17g, expected %.17g", what, f,
          s.frequency, limited);
    if (std::isnan(f)) {
      CHECK(s.octave == 0 && s.semitone == 0 && s.cents == 0,
            "%s(NaN): note position (%g, %g, %g), expected zeros", what, s.octave, s.semitone,
            s.cents);
      return;
    }
    CHECK(s.octave == std::floor(s.octave) && s.octave >= ref::kLowestNote[0] &&
              s.octave <= ref::kHighestNote[0],
          "%s(%.17g): octave %.17g", what, f, s.octave);
    CHECK(s.semitone == std::floor(s.semitone) && s.semitone >= ref::kLowestNote[1] &&
              s.semitone <= ref::kHighestNote[1],
          "%s(%.17g): semitone %.17g", what, f, s.semitone);
    CHECK(s.cents >= ref::kLowestNote[2] - 0.001 && s.cents <= ref::kHighestNote[2] + 0.001,
          "%s(%.17g): cents %.17g", what, f, s.cents);
    const double pitch = ref::PitchToFrequency(s.octave, s.semitone, s.cents);
    CHECK(std::fabs(pitch / s.frequency - 1) < 1e-9,
          "%s(%.17g): note position (%g, %g, %.17g) gives %.17g Hz", what, f, s.octave, s.semitone,
          s.cents, pitch);
  }

  /// A note position setting, against the reference: each differing
  /// component limited (written back to the caller) and floored, equal
  /// components untouched, the frequency following.
  void CheckPitchSetting(const char* what, const State& before, const State& after,
                         const uint8_t* given, uint8_t* valueWant) const {
    ref::Pitch pitch{before.octave, before.semitone, before.cents, before.frequency};
    std::array<double, 3> values;
    std::memcpy(values.data(), given, sizeof(values));
    const bool changed = ref::SetPitch(pitch, values);
    std::memcpy(valueWant, values.data(), sizeof(values));
    const double want[3] = {pitch.octave, pitch.semitone, pitch.cents};
    const double now[3] = {after.octave, after.semitone, after.cents};
    for (int i = 0; i < 3; ++i) {
      CHECK(SameDouble(now[i], want[i]), "%s: component %d is %.17g, expected %.17g", what, i,
            now[i], want[i]);
    }
    if (!changed) {
      CheckMessages(what, host_, {});
      CHECK(SameDouble(after.frequency, before.frequency), "%s: frequency changed", what);
      return;
    }
    CheckMessages(what, host_, {{ta::kMsgPropertyChanged, 3, 0}, {ta::kMsgPropertyChanged, 2, 0}});
    if (std::isnan(pitch.frequency)) {
      CHECK(std::isnan(after.frequency), "%s: frequency %.17g, expected NaN", what,
            after.frequency);
    } else {
      CHECK(std::fabs(after.frequency - pitch.frequency) <= 1e-12 * std::fabs(pitch.frequency),
            "%s: frequency %.17g, expected %.17g", what, after.frequency, pitch.frequency);
    }
  }

  /// Values read back from within a change notice are the final ones.
  void CheckReadBack(const char* what, const State& s) const {
    CHECK(host_.readMute == s.mute, "%s: mute read in a notice %" PRId32 ", final %" PRId32, what,
          host_.readMute, s.mute);
    CHECK(SameDouble(host_.readFrequency, s.frequency),
          "%s: frequency read in a notice %.17g, final %.17g", what, host_.readFrequency,
          s.frequency);
    CHECK(SameDouble(host_.readPitch[0], s.octave) && SameDouble(host_.readPitch[1], s.semitone) &&
              SameDouble(host_.readPitch[2], s.cents),
          "%s: note position read in a notice differs from the final one", what);
  }

  void GetProperty() {
    const int32_t index = PickIndex();
    host_.fillBytes =
        in_.U8() % 4 == 0 ? in_.U8() % (ta::kPinFormatRecordSize + 1) : ta::kPinFormatRecordSize;
    Guarded destination(64, in_.U8());
    SmallCopy want(destination.data(), destination.size());
    const State before = state();
    const int32_t result = ops::GetProperty(effect_, index, destination.data());
    char what[64];
    std::snprintf(what, sizeof(what), "GetProperty(%" PRId32 ")", index);
    CheckState(what, state(), before);
    destination.CheckGuards(what);
    CHECK(result == (index >= 0 && index <= 3 ? 1 : 0), "%s returned %" PRId32, what, result);
    switch (index) {
      case 0:
        CHECK(host_.messages.size() == 1 && host_.messages[0].message == ta::kMsgReadPinFormat,
              "%s: expected exactly one message 9", what);
        std::memset(want.data(), 0, ta::kPinFormatRecordSize);
        std::memcpy(want.data(), host_.pinFormat.data(), host_.fillBytes);
        break;
      case 1:
        std::memcpy(want.data(), &before.mute, 4);
        break;
      case 2:
        std::memcpy(want.data(), &before.frequency, 8);
        break;
      case 3: {
        const double pitch[3] = {before.octave, before.semitone, before.cents};
        std::memcpy(want.data(), pitch, 24);
        break;
      }
      default:
        break;
    }
    if (index != 0) CheckMessages(what, host_, {});
    CheckBytes(what, destination.data(), want.data(), want.size());
  }

  // ---- Pins ------------------------------------------------------------------

  void GetPinFormat() {
    const int32_t pin = PickInt(in_);
    const int32_t direction = in_.U8() < 200 ? in_.U8() % 3 : PickInt(in_);
    Guarded info(32, in_.U8());
    SmallCopy want(info.data(), info.size());
    const State before = state();
    const int32_t result = ops::GetPinFormat(effect_, pin, direction, info.data());
    const char* what = "GetPinFormat";
    CheckState(what, state(), before);
    CheckMessages(what, host_, {});
    info.CheckGuards(what);
    if (direction == 0 || direction == 1) {
      CHECK(result == direction, "%s(dir %" PRId32 ") returned %" PRId32, what, direction, result);
      const int32_t two = 2;
      std::memcpy(want.data() + 4, &two, 4);
      want.data()[8] = 0;
      std::memcpy(want.data() + 12, &before.pinType, 4);
      std::memcpy(want.data() + 16, &before.pinType, 4);
    } else {
      CHECK(result == -1, "%s(dir %" PRId32 ") returned %" PRId32, what, direction, result);
    }
    CheckBytes(what, info.data(), want.data(), want.size());
  }

  void GetPinName() {
    const int32_t pin = in_.U8() < 200 ? in_.U8() % 3 : PickInt(in_);
    const int32_t direction = in_.U8() < 200 ? in_.U8() % 3 : PickInt(in_);
    Guarded buffer(16, in_.U8());
    SmallCopy want(buffer.data(), buffer.size());
    const char* name = nullptr;
    if (direction == 0 && pin == 0) name = "phase";
    if (direction == 0 && pin == 1) name = "ampl";
    if (direction == 1 && pin == 0) name = "Out";
    const State before = state();
    const bool result =
        ops::GetPinName(effect_, pin, direction, reinterpret_cast<char*>(buffer.data()));
    const char* what = "GetPinName";
    CheckState(what, state(), before);
    CheckMessages(what, host_, {});
    buffer.CheckGuards(what);
    CHECK(result == (name != nullptr), "GetPinName(%" PRId32 ", %" PRId32 ") returned %d", pin,
          direction, result);
    if (name != nullptr) std::memcpy(want.data(), name, std::strlen(name) + 1);
    CheckBytes(what, buffer.data(), want.data(), want.size());
  }

  void RequestPinFormat() {
    Guarded record(ta::kPinFormatRecordSize, 0);
    in_.Bytes(record.data(), record.size());
    const uint32_t flags = PickFlags(in_);
    std::memcpy(record.data() + 4, &flags, 4);
    const SmallCopy recordBefore(record.data(), record.size());
    const State before = state();
    const int32_t result =
        ops::RequestPinFormat(effect_, PickInt(in_), PickInt(in_), record.data());
    const char* what = "RequestPinFormat";
    CHECK(result == 0, "%s returned %" PRId32, what, result);
    CheckState(what, state(), before);
    record.CheckGuards(what);
    CheckBytes(what, record.data(), recordBefore.data(), record.size());
    if (ref::AcceptsPinFormat(flags)) {
      CheckMessages(what, host_,
                    {{ta::kMsgApplyPinFormat, 0, reinterpret_cast<intptr_t>(record.data())},
                     {ta::kMsgPropertyChanged, 0, 0}});
    } else {
      CheckMessages(what, host_, {});
    }
  }

  int32_t PickApplyFlag() {
    const uint8_t selector = in_.U8();
    if (selector < 128) return 1;
    if (selector < 192) return selector % 3;
    return PickInt(in_);
  }

  void SampleRateChanged() {
    const int32_t rate = PickInt(in_);
    const int32_t apply = PickApplyFlag();
    State want = state();
    ops::SampleRateChanged(effect_, rate, apply);
    if (apply == 1) want.sampleRate = rate;
    CheckState("SampleRateChanged", state(), want);
    CheckMessages("SampleRateChanged", host_, {});
  }

  void PinTypeChanged() {
    const int32_t type = in_.Bit() ? static_cast<int32_t>(PickFlags(in_)) : PickInt(in_);
    const int32_t apply = PickApplyFlag();
    State want = state();
    const bool changes = apply == 1 && type != want.pinType;
    ops::PinTypeChanged(effect_, type, apply);
    if (changes) want.pinType = type;
    CheckState("PinTypeChanged", state(), want);
    if (changes) {
      CheckMessages("PinTypeChanged", host_, {{ta::kMsgPropertyChanged, 0, 0}});
    } else {
      CheckMessages("PinTypeChanged", host_, {});
    }
  }

  void RegisterProperties() {
    const State before = state();
    ops::RegisterProperties(effect_);
    CheckState("RegisterProperties", state(), before);
    CHECK(host_.messages.size() == 4, "RegisterProperties sent %zu messages",
          host_.messages.size());
    for (std::size_t i = 0; i < 4; ++i) {
      CHECK(host_.messages[i].message == ta::kMsgAddProperty,
            "RegisterProperties: message %zu is %" PRId32, i, host_.messages[i].message);
    }
  }

  // ---- The rest of the table and the exports ----------------------------------

  void NameAndNotices() {
    const State before = state();
    Guarded name(ta::kEffectNameSize, in_.U8());
    ops::GetName(effect_, reinterpret_cast<char*>(name.data()));
    name.CheckGuards("GetName");
    CheckBytes("GetName", name.data(), ref::NameField().data(), ta::kEffectNameSize);
    CheckMessages("GetName", host_, {});

    struct Notice {
      const char* what;
      int32_t (*call)(void*, int32_t, intptr_t);
      int32_t message;
    };
    static constexpr Notice kNotices[] = {
        {"RelayMessage2",
         [](void* e, int32_t a, intptr_t b) { return ops::RelayMessage2(e, a, b); },
         ta::kMsgNotify129},
        {"RelayMessage3",
         [](void* e, int32_t a, intptr_t b) { return ops::RelayMessage3(e, a, b); },
         ta::kMsgNotify130},
        {"NotifyHost129", [](void* e, int32_t, intptr_t) { return ops::NotifyHost129(e); },
         ta::kMsgNotify129},
        {"NotifyHost130", [](void* e, int32_t, intptr_t) { return ops::NotifyHost130(e); },
         ta::kMsgNotify130},
    };
    const Notice& notice = kNotices[in_.U8() % 4];
    host_.messages.clear();
    host_.reply = PickInt(in_);
    const int32_t a = PickInt(in_);
    const intptr_t b = PickInt(in_);
    const int32_t result = notice.call(effect_, a, b);
    CHECK(result == host_.reply, "%s returned %" PRId32 ", host replied %" PRId32, notice.what,
          result, host_.reply);
    CheckMessages(notice.what, host_, {{notice.message, 0, 0}});
    CheckState(notice.what, state(), before);
  }

  void ReservedHooks() {
    const State before = state();
    int32_t w[11];
    for (int32_t& x : w) x = PickInt(in_);
    ops::ReservedHookA(effect_);
    CHECK(ops::ReservedHookB(effect_) == 0, "ReservedHookB");
    CHECK(ops::ReservedHookC(effect_, w[0]) == 0, "ReservedHookC");
    CHECK(ops::ReservedHookD(effect_, w[0], w[1], w[2], w[3], w[4], w[5], w[6]) == 1,
          "ReservedHookD");
    CHECK(ops::ReservedHookE(effect_, w[7], w[8]) == 1, "ReservedHookE");
    ops::ReservedHookF(effect_);
    ops::ReservedHookG(effect_);
    ops::ReservedHookH(effect_, w[8], w[9], w[10]);
    CHECK(ops::ReservedHookI(effect_, w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], w[8], w[9],
                             w[10]) == 0,
          "ReservedHookI");
    CHECK(ops::ReservedHookJ(effect_, w[3], w[4], w[5], w[6]) == 0, "ReservedHookJ");
    CheckMessages("reserved hooks", host_, {});
    CheckState("reserved hooks", state(), before);
  }

  void DefProps() {
    Guarded name(ta::kEffectNameSize, in_.U8());
    Guarded defaults(20, in_.U8());
    SmallCopy want(defaults.data(), defaults.size());
    int32_t kind = PickInt(in_);
    const bool withDefaults = in_.Bit();
    TAMOLFDefProps(reinterpret_cast<char*>(name.data()), &kind,
                   withDefaults ? defaults.data() : nullptr);
    name.CheckGuards("TAMOLFDefProps name");
    defaults.CheckGuards("TAMOLFDefProps defaults");
    CheckBytes("TAMOLFDefProps name", name.data(), ref::NameField().data(), ta::kEffectNameSize);
    CHECK(kind == ref::kCode, "TAMOLFDefProps kind %" PRId32, kind);
    if (withDefaults) {
      for (const ref::DefaultsWord& w : ref::kDefaultsWords) {
        std::memcpy(want.data() + w.offset, &w.value, sizeof(w.value));
      }
    }
    CheckBytes("TAMOLFDefProps defaults", defaults.data(), want.data(), want.size());
    CHECK(UnLoadEffect(nullptr) == 1, "UnLoadEffect(null) did not return 1");
    CheckMessages("exports", host_, {});
  }

  void Recreate() {
    Destroy();
    host_.pinTypeAnswer = in_.Bit() ? static_cast<int32_t>(PickFlags(in_)) : PickInt(in_);
    host_.sampleRateAnswer = PickInt(in_);
    Create();
  }

  /// The host's own settings: its pin format record and reply value.
  void HostSettings() {
    in_.Bytes(host_.pinFormat.data(), host_.pinFormat.size());
    host_.reply = PickInt(in_);
  }

  Input& in_;
  Host host_;
  TAEffect* effect_ = nullptr;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  Input in(data, size);
  Session session(in);
  session.Run();
  return 0;
}
