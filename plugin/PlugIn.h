// The oscillator effect: out = ampl * sin(2*pi*frequency*t + phase).
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>

#include "plugin/FpGuard.h"
#include "sdk/TAEffect.h"

namespace quivlet {

inline constexpr char kEffectName[] = "Quivlet";
inline constexpr int32_t kKindCode = 75;
inline constexpr int32_t kInputPins = 2;   ///< "phase", "ampl"
inline constexpr int32_t kOutputPins = 1;  ///< "Out"

/// Property indices, as registered with the host.
inline constexpr int32_t kPropertyPinType = 0;
inline constexpr int32_t kPropertyMute = 1;
inline constexpr int32_t kPropertyFrequency = 2;
inline constexpr int32_t kPropertyPitch = 3;  ///< octave, semitone, cents

struct PlugInProbe;

/// The oscillator. Its state is private and changes only through the
/// operations; every field is an atomic, since a host may change a setting
/// on one thread while another renders, and each change applies from the
/// next sample at the earliest. No operation takes a lock or throws. Every
/// operation that computes or changes state (construction, Destroy, Reset,
/// Process, SetProperty, GetProperty, SampleRateChanged, PinTypeChanged,
/// RequestPinFormat) runs in the module's floating-point environment
/// (FpGuard) and calls the host in the host's.
class PlugIn final : public ta::TAEffect {
 public:
  /// Fills the header, then asks the host for the pin data type and the
  /// sample rate (message 11, selectors 0 and 1, in that order).
  PlugIn(ta::HostCallback hostCallback, void* hostInstance, int32_t hostParam) noexcept;

  void* TA_METHOD Destroy(uint32_t flags) noexcept override;

  /// The object's storage comes from the C library's allocator; null when
  /// there is none (a new-expression then yields null). The C++ runtime's
  /// allocation throws, and its exception machinery would bring its
  /// terminate handler into the module, which formats numbers with long
  /// double arithmetic on the x87 unit.
  static void* operator new(std::size_t size) noexcept { return std::malloc(size); }
  static void operator delete(void* storage) noexcept { std::free(storage); }

  /// Writes "Quivlet" and zero bytes up to 12.
  void TA_METHOD GetName(char* buffer) noexcept override;

  /// Both relays answer with the object's own notices: 129 and 130.
  int32_t TA_METHOD RelayMessage2(int32_t a, intptr_t b) noexcept override;
  int32_t TA_METHOD RelayMessage3(int32_t a, intptr_t b) noexcept override;

  /// Restarts the oscillator's time: sampleCounter becomes 0.
  void TA_METHOD Reset() noexcept override;

  /// Renders out = ampl * sin(counter / rate * 2pi * frequency + phase) into
  /// the output buffer, in the format its flags choose, and advances the
  /// counter. Muted, or with an input missing, the block is silent but time
  /// runs on. Always returns 1. Allocates nothing and takes no lock.
  int32_t TA_METHOD Process(ta::BufferRecord** inputs, ta::BufferRecord** outputs,
                            int32_t reserved) noexcept override;

  // Pins: inputs "phase" (0) and "ampl" (1), output "Out" (0). Records and
  // values the host passes must be valid for their documented size; they may
  // sit at any address (they are read and written bytewise).

  /// Writes the pin's name with its zero byte and returns true; for a pin
  /// that does not exist returns false and leaves `buffer` untouched.
  bool TA_METHOD GetPinName(int32_t pin, int32_t direction, char* buffer) noexcept override;

  /// For direction 0 or 1 writes the kind and flag of a PinFormatInfo and
  /// pinType into both its pin type words (nothing else) and returns the
  /// direction; otherwise returns -1 and writes nothing. The pin index is
  /// not consulted.
  int32_t TA_METHOD GetPinFormat(int32_t pin, int32_t direction,
                                 ta::PinFormatInfo* info) noexcept override;

  /// Offers `record` (a 60-byte PinFormatRecord) to the pin-format test and
  /// returns 0; `a` and `b` are not read.
  int32_t TA_METHOD RequestPinFormat(int32_t a, int32_t b,
                                     ta::PinFormatRecord* record) noexcept override;

  /// Stores `rate` when `applyFlag` is 1 and it differs. Sends nothing.
  void TA_METHOD SampleRateChanged(int32_t rate, int32_t applyFlag) noexcept override;

  /// Stores `type` when `applyFlag` is 1 and it differs, then sends the
  /// change notice of property 0.
  void TA_METHOD PinTypeChanged(int32_t type, int32_t applyFlag) noexcept override;

  // Properties: 0 "Pin Type", 1 "Mute", 2 "Frequency", 3 "Octave - Semitones - Cents".

  /// Sends the four property descriptors (message 27) in the order 3, 2, 1,
  /// 0. The records live on the stack for the duration of each message.
  void TA_METHOD RegisterProperties() noexcept override;

  /// Sets property `index` from the value at `value` (any alignment);
  /// unknown indices do nothing. `reserved` is not read.
  void TA_METHOD SetProperty(int32_t index, void* value, int32_t reserved) noexcept override;

  /// Copies property `index` to `destination` (any alignment) and returns 1;
  /// returns 0 and writes nothing for an unknown index.
  int32_t TA_METHOD GetProperty(int32_t index, void* destination) noexcept override;

 private:
  ~PlugIn() = default;
  friend void* ta::DestroyAs<PlugIn>(PlugIn*, uint32_t) noexcept;
  /// Read access to the state and a way to move the sample counter, for
  /// in-process tests only (tests/support/PlugInProbe.h); no host-facing code uses it.
  friend struct PlugInProbe;

  /// The pin-format test: a record whose flags (offset 4) hold 0x02, or one
  /// of the companion bits 0x01/0x100 with one of 0x04/0x08/0x20/0x40, is
  /// handed to the host (message 7) and property 0 is reported changed. A
  /// refused record sends nothing. Keeps nothing; returns 0.
  int32_t OfferPinFormat(FpGuard& env, const void* record) noexcept;

  /// Sets the pitch by frequency, limited to [kLowestHz, kHighestHz], and the
  /// note position to match. A value equal to the stored frequency (before
  /// limiting) changes nothing and sends nothing. Returns 0.
  int32_t SetFrequency(FpGuard& env, double hz) noexcept;

  /// Sets the pitch by note position from three doubles at `values` (any
  /// alignment): each component that differs from the stored one is limited,
  /// written back limited and stored floored; the frequency follows from the
  /// note position. A NaN component differs from everything and is stored as
  /// given. Sends nothing when no component differs. Returns 0.
  int32_t SetPitch(FpGuard& env, void* values) noexcept;

  /// The two notices of a pitch change: note position, then frequency.
  void NotifyPitchChanged(FpGuard& env) noexcept;

  /// Calls the host from inside an entry that holds `env`, in the host's
  /// floating-point environment. Every call of the host from such an entry
  /// goes through here.
  int32_t CallHost(FpGuard& env, int32_t message, int32_t a, intptr_t b) noexcept {
    return env.AsHost([&] { return SendToHost(message, a, b); });
  }

  // ---- State: right after the header, in this order (checked in PlugIn.cpp)
  std::atomic<int32_t> pinType;        ///< host's pin data type word, reported not decoded
  std::atomic<int32_t> sampleRate;     ///< samples per second; <= 0 renders silence
  std::atomic<int32_t> sampleCounter;  ///< samples since Reset, wraps modulo 2^32
  std::atomic<int32_t> mute;           ///< nonzero silences the output
  std::atomic<double> octave;          ///< whole octave number (A4 = 440 Hz is octave 4)
  std::atomic<double> semitone;        ///< 0 = C ... 11 = B
  std::atomic<double> cents;           ///< deviation from the semitone, cents
  std::atomic<double> frequency;       ///< Hz
};

static_assert(std::atomic<int32_t>::is_always_lock_free);
static_assert(std::atomic<double>::is_always_lock_free);

/// Writes the effect name into a 12-byte field, zero-filled after the name.
void WriteEffectName(char* field) noexcept;

}  // namespace quivlet
