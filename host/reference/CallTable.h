// Every call a host makes into a module, the table's 26 entries, the three
// exports and the loading and unloading of the file (which run the module's
// load and unload hooks) numbered as one list: its name, and which host
// messages it may send.
#pragma once

#include <cstdint>

#include "host/reference/EntryAnswers.h"
#include "host/reference/PropertyImages.h"
#include "sdk/TAEffect.h"
#include "sdk/TAOperations.h"

namespace qhost::reference {

/// The exports and the file's loading, numbered after the table's entries
/// (0 to 25), so that every call a host makes into a module has one number.
inline constexpr int kCallDefProps = ta::kEntryCount;        ///< TAMOLFDefProps
inline constexpr int kCallLoadEffect = ta::kEntryCount + 1;  ///< LoadEffect
inline constexpr int kCallUnLoadEffect = ta::kEntryCount + 2;
inline constexpr int kCallLoadModule = ta::kEntryCount + 3;    ///< the file loaded
inline constexpr int kCallUnloadModule = ta::kEntryCount + 4;  ///< the file unloaded
inline constexpr int kCallCount = ta::kEntryCount + 5;

/// The name of call `call`, e.g. "Process" or "LoadEffect".
constexpr const char* CallName(int call) {
#define QHOST_ENTRY_NAME(slot, name, ...) #name,
  // The table's entries by their operations' names, then the exports and
  // the file's loading.
  constexpr const char* kNames[kCallCount] = {
      TA_OPERATIONS(QHOST_ENTRY_NAME) "TAMOLFDefProps", "LoadEffect", "UnLoadEffect",
      "loading the module (its load hook)", "unloading the module (its unload hook)"};
#undef QHOST_ENTRY_NAME
  return call >= 0 && call < kCallCount ? kNames[call] : "an unknown call";
}

/// A few message codes.
struct MessageSet {
  int32_t codes[2] = {};
  int count = 0;

  constexpr bool Has(int32_t message) const {
    for (int i = 0; i < count; ++i) {
      if (codes[i] == message) return true;
    }
    return false;
  }
};

/// The messages call `call` may send, whatever its arguments; `index` is
/// the property index of SetProperty and GetProperty and unused otherwise.
/// Every call not named here sends nothing: destruction, Process, Reset,
/// the reserved entries, the names, GetPinFormat, SampleRateChanged.
constexpr MessageSet MessagesSentBy(int call, int32_t index) {
  const auto known = [](int32_t i) { return i >= kPropertyPinType && i <= kPropertyPitch; };
  switch (call) {
    case kCallLoadEffect:
      return {{ta::kMsgQuerySetting}, 1};
    case ta::kEntryNotifyHost129:
      return {{kNotifyHost129Sends}, 1};
    case ta::kEntryNotifyHost130:
      return {{kNotifyHost130Sends}, 1};
    case ta::kEntryRelayMessage2:
      return {{kRelayMessage2Sends}, 1};
    case ta::kEntryRelayMessage3:
      return {{kRelayMessage3Sends}, 1};
    case ta::kEntrySetProperty:
      if (index == kPropertyPinType) return {{ta::kMsgApplyPinFormat, ta::kMsgPropertyChanged}, 2};
      return known(index) ? MessageSet{{ta::kMsgPropertyChanged}, 1} : MessageSet{};
    case ta::kEntryGetProperty:
      return index == kPropertyPinType ? MessageSet{{ta::kMsgReadPinFormat}, 1} : MessageSet{};
    case ta::kEntryPinTypeChanged:
      return {{ta::kMsgPropertyChanged}, 1};
    case ta::kEntryRequestPinFormat:
      return {{ta::kMsgApplyPinFormat, ta::kMsgPropertyChanged}, 2};
    case ta::kEntryRegisterProperties:
      return {{ta::kMsgAddProperty}, 1};
    default:
      return {};
  }
}

}  // namespace qhost::reference
