// The host actions a fuzz input is made of, and the code byte that selects
// each. scripts/make-fuzz-corpus.py reads the list below (the X(...) lines
// and kActionCodes) to write its seeds, so each code is written here only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace qfuzz {

/// Every action, with the first code that selects it. An input's code byte
/// is taken modulo kActionCodes; the codes from one action's up to the next
/// one's all select it, so that an action given more codes runs more often
/// (a block three times in twenty, a property setting twice).
#define QFUZZ_ACTIONS(X)     \
  X(kProcess, 0)             \
  X(kReset, 3)               \
  X(kSetProperty, 4)         \
  X(kGetProperty, 6)         \
  X(kGetPinFormat, 7)        \
  X(kGetPinName, 8)          \
  X(kRequestPinFormat, 9)    \
  X(kSampleRateChanged, 10)  \
  X(kPinTypeChanged, 11)     \
  X(kRegisterProperties, 12) \
  X(kNameAndNotices, 13)     \
  X(kReservedHooks, 14)      \
  X(kDefProps, 15)           \
  X(kRecreate, 16)           \
  X(kHostSettings, 17)       \
  X(kJumpTime, 18)           \
  X(kProcessCycle, 19)

/// How many codes there are: a code byte selects by its value modulo this.
inline constexpr uint8_t kActionCodes = 20;

enum class Action : uint8_t {
#define QFUZZ_ENUMERATOR(name, code) name = code,
  QFUZZ_ACTIONS(QFUZZ_ENUMERATOR)
#undef QFUZZ_ENUMERATOR
};

/// Every action, in the order of their codes.
inline constexpr Action kActions[] = {
#define QFUZZ_LISTED(name, code) Action::name,
    QFUZZ_ACTIONS(QFUZZ_LISTED)
#undef QFUZZ_LISTED
};

namespace detail {
consteval bool CodesInOrder() {
  if (static_cast<uint8_t>(kActions[0]) != 0) return false;
  for (std::size_t i = 1; i < std::size(kActions); ++i) {
    if (static_cast<uint8_t>(kActions[i - 1]) >= static_cast<uint8_t>(kActions[i])) return false;
  }
  return static_cast<uint8_t>(kActions[std::size(kActions) - 1]) < kActionCodes;
}
}  // namespace detail
static_assert(detail::CodesInOrder(), "action codes must rise from 0 and stay below kActionCodes");

/// The action of each code.
inline constexpr auto kActionOfCode = [] {
  std::array<Action, kActionCodes> table{};
  for (std::size_t code = 0; code < table.size(); ++code) {
    for (Action a : kActions) {
      if (static_cast<uint8_t>(a) <= code) table[code] = a;
    }
  }
  return table;
}();

/// The action a code byte selects.
constexpr Action ActionOf(uint8_t byte) {
  return kActionOfCode[byte % kActionCodes];
}

/// The action's name without its k, for the trace.
constexpr const char* ActionName(Action action) {
  switch (action) {
#define QFUZZ_NAMED(name, code) \
  case Action::name:            \
    return &#name[1];
    QFUZZ_ACTIONS(QFUZZ_NAMED)
#undef QFUZZ_NAMED
  }
  return "?";
}

}  // namespace qfuzz
