// The host interface: the effect class that a host drives, its object header,
// the host callback and its message codes.
//
// A host holds a pointer to an effect object and calls entry k of the
// object's table of operations with the object as hidden first argument, in
// the TA_METHOD convention. The table has exactly 26 entries in the order
// below; the destructor occupies one of them (entry 0, see Destroy).
//
// Tags on each operation:
//   entry  - position in the table of operations (0-based)
//   thread - the thread it runs on
//   rt     - whether it is real-time safe (no allocation, lock, system call)
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

#include "sdk/TAAbi.h"
#include "sdk/TARecords.h"

namespace ta {

// ---- Host callback messages -----------------------------------------------
inline constexpr int32_t kMsgRelay2 = 2;            ///< a, b relayed; reply passed back
inline constexpr int32_t kMsgRelay3 = 3;            ///< a, b relayed; reply passed back
inline constexpr int32_t kMsgApplyPinFormat = 7;    ///< 0, PinFormatRecord*; reply ignored
inline constexpr int32_t kMsgReadPinFormat = 9;     ///< 0, 60-byte area the host fills
inline constexpr int32_t kMsgQuerySetting = 11;     ///< selector, 1; reply is the value
inline constexpr int32_t kMsgAddProperty = 27;      ///< more, PropertyDescriptor*
inline constexpr int32_t kMsgPropertyChanged = 29;  ///< property index, 0
inline constexpr int32_t kMsgNotify129 = 129;       ///< 0, 0; reply passed back
inline constexpr int32_t kMsgNotify130 = 130;       ///< 0, 0; reply passed back

/// Selectors of kMsgQuerySetting.
inline constexpr int32_t kQueryPinType = 0;
inline constexpr int32_t kQuerySampleRate = 1;

// ---- Table of operations: entry positions ---------------------------------
enum Entry : int {
  kEntryDestroy = 0,
  kEntryGetName,
  kEntryReset,
  kEntryProcess,
  kEntryReservedHookA,
  kEntryGetPinName,
  kEntryNotifyHost129,
  kEntryNotifyHost130,
  kEntryRelayMessage2,
  kEntryRelayMessage3,
  kEntrySetProperty,
  kEntryGetProperty,
  kEntryGetPinFormat,
  kEntryReservedHookB,
  kEntryReservedHookC,
  kEntryReservedHookD,
  kEntryReservedHookE,
  kEntryReservedHookF,
  kEntryReservedHookG,
  kEntrySampleRateChanged,
  kEntryPinTypeChanged,
  kEntryReservedHookH,
  kEntryRequestPinFormat,
  kEntryReservedHookI,
  kEntryReservedHookJ,
  kEntryRegisterProperties,
  kEntryCount  ///< 26
};
static_assert(kEntryCount == 26);

/// Bit 0 of Destroy's flags: also free the object's memory.
inline constexpr uint32_t kDestroyFree = 1;

class TAEffect;

/// The host callback. `b` is an integer or a pointer, by message.
using HostCallback = int32_t(TA_CDECL*)(TAEffect* effect, int32_t message, int32_t a, intptr_t b);

// ---- Object header: byte offsets as a host reads them ---------------------
inline constexpr std::size_t kOffsetTable = 0;
inline constexpr std::size_t kOffsetHostCallback = kIs32Bit ? 4 : 8;
inline constexpr std::size_t kOffsetReservedWords = kIs32Bit ? 8 : 16;  ///< 3 words
inline constexpr std::size_t kOffsetHeaderFlag = kIs32Bit ? 20 : 28;
inline constexpr std::size_t kOffsetHostInstance = kIs32Bit ? 24 : 32;
inline constexpr std::size_t kOffsetHeaderWordA = kIs32Bit ? 28 : 40;
inline constexpr std::size_t kOffsetHeaderWordB = kIs32Bit ? 32 : 44;
inline constexpr std::size_t kOffsetHostParam = kIs32Bit ? 36 : 48;
inline constexpr std::size_t kOffsetHeaderWordC = kIs32Bit ? 40 : 52;
inline constexpr std::size_t kHeaderSize = kIs32Bit ? 44 : 56;

inline constexpr int32_t kHeaderWordCValue = 2;

/// The abstract effect. Every operation has a default body; a derived effect
/// overrides what it needs. No operation throws.
class TAEffect {
 public:
  /// Fills the header; calls nothing.
  TAEffect(HostCallback hostCallback, void* hostInstance, int32_t hostParam) noexcept;

  TAEffect(const TAEffect&) = delete;
  TAEffect& operator=(const TAEffect&) = delete;

  /// entry 0 | any thread, never during another call | not rt.
  /// The destructor. Destroys the object and, when `flags` has kDestroyFree,
  /// frees its memory. Returns the object's address. Every concrete effect
  /// overrides it with DestroyAs<Self> so that the whole object is destroyed.
  virtual void* TA_METHOD Destroy(uint32_t flags) noexcept;

  /// entry 1 | any | rt. Writes the effect name into a 12-byte buffer. Base: nothing.
  virtual void TA_METHOD GetName(char* buffer) noexcept;

  /// entry 2 | processing | rt. Restarts the time base. Base: nothing.
  virtual void TA_METHOD Reset() noexcept;

  /// entry 3 | processing | rt. Renders one block; `inputs` points to two
  /// BufferRecord pointers, `outputs` to one. Base: returns 1.
  virtual int32_t TA_METHOD Process(BufferRecord** inputs, BufferRecord** outputs,
                                    int32_t reserved) noexcept;

  /// entry 4 | any | rt. Base: nothing.
  virtual void TA_METHOD ReservedHookA() noexcept;

  /// entry 5 | any | rt. Names pin `pin` of `direction` into `buffer`
  /// (at least 6 bytes). Base: returns false, writes nothing.
  virtual bool TA_METHOD GetPinName(int32_t pin, int32_t direction, char* buffer) noexcept;

  /// entry 6 | any | as the host's callback. Sends message 129 with 0, 0;
  /// returns the host's reply.
  virtual int32_t TA_METHOD NotifyHost129() noexcept;

  /// entry 7 | any | as the host's callback. Sends message 130 with 0, 0;
  /// returns the host's reply.
  virtual int32_t TA_METHOD NotifyHost130() noexcept;

  /// entry 8 | any | as the host's callback. Base: sends message 2 with a, b;
  /// returns the host's reply.
  virtual int32_t TA_METHOD RelayMessage2(int32_t a, intptr_t b) noexcept;

  /// entry 9 | any | as the host's callback. Base: sends message 3 with a, b;
  /// returns the host's reply.
  virtual int32_t TA_METHOD RelayMessage3(int32_t a, intptr_t b) noexcept;

  /// entry 10 | any | not rt (calls the host). Sets property `index` from
  /// the value at `value`. Base: nothing.
  virtual void TA_METHOD SetProperty(int32_t index, void* value, int32_t reserved) noexcept;

  /// entry 11 | any | not rt. Reads property `index` into `destination`;
  /// 1 for a known index, 0 otherwise. Base: returns 0.
  virtual int32_t TA_METHOD GetProperty(int32_t index, void* destination) noexcept;

  /// entry 12 | any | rt. Describes a pin's format; returns the direction,
  /// or -1 for an invalid one. Base: returns 0.
  virtual int32_t TA_METHOD GetPinFormat(int32_t pin, int32_t direction,
                                         PinFormatInfo* info) noexcept;

  /// entry 13 | any | rt. Base: returns 0.
  virtual int32_t TA_METHOD ReservedHookB() noexcept;
  /// entry 14 | any | rt. Base: returns 0.
  virtual int32_t TA_METHOD ReservedHookC(int32_t w1) noexcept;
  /// entry 15 | any | rt. Base: returns 1.
  virtual int32_t TA_METHOD ReservedHookD(int32_t w1, int32_t w2, int32_t w3, int32_t w4,
                                          int32_t w5, int32_t w6, int32_t w7) noexcept;
  /// entry 16 | any | rt. Base: returns 1.
  virtual int32_t TA_METHOD ReservedHookE(int32_t w1, int32_t w2) noexcept;
  /// entry 17 | any | rt. Base: nothing.
  virtual void TA_METHOD ReservedHookF() noexcept;
  /// entry 18 | any | rt. Base: nothing.
  virtual void TA_METHOD ReservedHookG() noexcept;

  /// entry 19 | any | rt. The host's sample rate changed (samples per
  /// second); applied when `applyFlag` is 1. Base: nothing.
  virtual void TA_METHOD SampleRateChanged(int32_t rate, int32_t applyFlag) noexcept;

  /// entry 20 | any | not rt. The host's pin data type changed; applied when
  /// `applyFlag` is 1. Base: nothing.
  virtual void TA_METHOD PinTypeChanged(int32_t type, int32_t applyFlag) noexcept;

  /// entry 21 | any | rt. Base: nothing.
  virtual void TA_METHOD ReservedHookH(int32_t w1, int32_t w2, int32_t w3) noexcept;

  /// entry 22 | any | not rt. Offers a pin format; always returns 0.
  /// Base: returns 0, sends nothing.
  virtual int32_t TA_METHOD RequestPinFormat(int32_t a, int32_t b,
                                             PinFormatRecord* record) noexcept;

  /// entry 23 | any | rt. Base: returns 0.
  virtual int32_t TA_METHOD ReservedHookI(int32_t w1, int32_t w2, int32_t w3, int32_t w4,
                                          int32_t w5, int32_t w6, int32_t w7, int32_t w8,
                                          int32_t w9, int32_t w10, int32_t w11) noexcept;
  /// entry 24 | any | rt. Base: returns 0.
  virtual int32_t TA_METHOD ReservedHookJ(int32_t w1, int32_t w2, int32_t w3, int32_t w4) noexcept;

  /// entry 25 | any | not rt. Describes every property to the host with
  /// message 27. Base: nothing.
  virtual void TA_METHOD RegisterProperties() noexcept;

  // ---- Header (layout fixed; see kOffset* above) --------------------------
  HostCallback hostCallback;
  uint32_t reservedWords[3];  ///< never written by the effect
  uint8_t headerFlag;
  void* hostInstance;
  int32_t headerWordA;
  int32_t headerWordB;
  int32_t hostParam;
  int32_t headerWordC;

 protected:
  /// Non-virtual on purpose: the table holds a single destructor entry,
  /// Destroy, instead of the compiler's pair.
  ~TAEffect() = default;

  /// Calls the host with this object as the effect.
  int32_t SendToHost(int32_t message, int32_t a, intptr_t b) noexcept {
    return hostCallback(this, message, a, b);
  }
};

/// The body of Destroy for a concrete effect `Self` allocated with new.
template <class Self>
void* DestroyAs(Self* self, uint32_t flags) noexcept {
  void* const address = self;
  if (flags & kDestroyFree) {
    delete self;
  } else {
    self->~Self();
  }
  return address;
}

}  // namespace ta

using ta::TAEffect;
