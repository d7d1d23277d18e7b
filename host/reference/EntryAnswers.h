// What the small entries of the table answer: the reserved entries' fixed
// results and the message each notice entry sends.
#pragma once

#include <cstdint>

#include "sdk/TAEffect.h"

namespace qhost::reference {

/// A reserved entry that returns a value, by its letter (ReservedHookB ...),
/// and that value. The other reserved entries (A, F, G, H) return nothing.
/// None of them calls the host.
struct ReservedAnswer {
  char hook;
  int32_t result;
};
inline constexpr ReservedAnswer kReservedAnswers[] = {{'B', 0}, {'C', 0}, {'D', 1},
                                                      {'E', 1}, {'I', 0}, {'J', 0}};

/// The message each notice entry sends with 0, 0, passing the host's reply
/// back as its result. The relays ignore their arguments and send the
/// object's own notices in place of messages 2 and 3.
inline constexpr int32_t kRelayMessage2Sends = ta::kMsgNotify129;
inline constexpr int32_t kRelayMessage3Sends = ta::kMsgNotify130;
inline constexpr int32_t kNotifyHost129Sends = ta::kMsgNotify129;
inline constexpr int32_t kNotifyHost130Sends = ta::kMsgNotify130;

}  // namespace qhost::reference
