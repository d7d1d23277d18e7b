// The host interface: the effect class that a host drives, its object header,
// the host callback and its message codes. The table of operations, with
// each entry's position, thread and real-time rule, is in sdk/TAOperations.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

#include "sdk/TAAbi.h"
#include "sdk/TAOperations.h"
#include "sdk/TAParameterLists.h"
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

  // The operations, in table order; each one's base body is in the list.
#define TA_DECLARE_OPERATION(slot, name, thread, realTime, Result, parameters, body) \
  virtual Result TA_METHOD name(TA_PARAMETERS(parameters)) noexcept;
  TA_OPERATIONS(TA_DECLARE_OPERATION)
#undef TA_DECLARE_OPERATION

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

 private:
  /// The base body of Destroy: destroys the TAEffect part and, with
  /// kDestroyFree, frees the memory; returns the object's address.
  void* DestroyBase(uint32_t flags) noexcept;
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
