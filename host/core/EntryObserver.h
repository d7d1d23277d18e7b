// A watcher of the calls between a host and a module: every call the host
// makes into the module (the table's entries, the exports, the loading and
// unloading of the file) and every
// call the module makes back through the host callback. A host that wants
// to know which entry is running, to name it when the module faults or to
// judge what the module does meanwhile, sets one; without one a call costs
// the test of a null pointer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "host/reference/CallTable.h"

namespace qhost {

/// The arguments of one call as words, pointers and integers alike, the
/// object itself not among them.
struct CallWords {
  static constexpr std::size_t kMax = 12;
  intptr_t word[kMax] = {};
  std::size_t count = 0;
};

class EntryObserver {
 public:
  virtual ~EntryObserver() = default;
  /// Call `call` (an entry, or a reference::kCall* of the exports and the
  /// file's loading) of `effect` (null where there is no object yet) is
  /// about to run with `args`.
  virtual void Enter(const void* effect, int call, const CallWords& args) = 0;
  /// The call entered last returned. `mayThrow`: the caller can take an
  /// exception here (false in destructors and where an object would be lost).
  virtual void Leave(bool mayThrow) = 0;
  /// The module calls the host with `message`, `a` and `b`; the host has not
  /// answered yet. Must not throw: module code is on the stack.
  virtual void HostCallBegin(const void* effect, int32_t message, int32_t a, intptr_t b) = 0;
  /// The host's answer to the call begun last is done. Must not throw.
  virtual void HostCallEnd() = 0;
};

/// The observer the core reports to; null for none. Set it only while no
/// call is under way.
inline EntryObserver*& ActiveEntryObserver() {
  static EntryObserver* observer = nullptr;
  return observer;
}

namespace detail {

template <class T>
intptr_t ToWord(T value) {
  if constexpr (std::is_pointer_v<T>) {
    return reinterpret_cast<intptr_t>(value);
  } else {
    return static_cast<intptr_t>(value);
  }
}

}  // namespace detail

/// `run()`, reported to the active observer as call `call` of `effect` with
/// `args...` (the words it passes, for the observer's eyes only).
template <class Run, class... Args>
decltype(auto) ObservedCall(const void* effect, int call, bool mayThrow, Run run, Args... args) {
  EntryObserver* const observer = ActiveEntryObserver();
  if (observer == nullptr) return run();
  static_assert(sizeof...(Args) <= CallWords::kMax);
  CallWords words;
  ((words.word[words.count++] = detail::ToWord(args)), ...);
  observer->Enter(effect, call, words);
  if constexpr (std::is_void_v<decltype(run())>) {
    run();
    observer->Leave(mayThrow);
  } else {
    auto result = run();
    observer->Leave(mayThrow);
    return result;
  }
}

}  // namespace qhost
