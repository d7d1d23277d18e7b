// Calls into an effect the way a host does: through the object's table of
// operations by entry position, with the object as hidden first argument.
#pragma once

#include <cstdint>
#include <cstring>

#include "host/core/EntryObserver.h"
#include "sdk/TAEffect.h"

namespace qhost {

/// The table of operations of `effect`, read from offset 0 of the object.
inline void* const* TableOf(const void* effect) {
  void* const* table;
  std::memcpy(&table, effect, sizeof(table));
  return table;
}

/// Calls entry `entry` of the effect's table with `args`, in the platform's
/// member-function convention. R and Args must be the entry's exact types.
/// The active EntryObserver sees the call.
template <class R, class... Args>
R CallEntry(void* effect, int entry, Args... args) {
  using Fn = R(TA_METHOD*)(void*, Args...);
  Fn fn;
  void* slot = TableOf(effect)[entry];
  static_assert(sizeof(fn) == sizeof(slot));
  std::memcpy(&fn, &slot, sizeof(fn));
  return ObservedCall(
      effect, entry, true, [&]() -> R { return fn(effect, args...); }, args...);
}

/// Reads a header field of type T at byte `offset` of the object.
template <class T>
T ReadAt(const void* object, std::size_t offset) {
  T value;
  std::memcpy(&value, static_cast<const unsigned char*>(object) + offset, sizeof(T));
  return value;
}

}  // namespace qhost
