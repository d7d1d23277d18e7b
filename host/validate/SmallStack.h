// A thread with a small stack, as a host's real-time thread may have, on
// which the validator makes its calls for the thread that owns it. Below
// the stack lies an inaccessible region (16 times the stack on Linux, where
// the validator maps the stack itself; the rest of the system's reservation
// on Windows), so that a call that needs more faults there and is reported
// as a stack overflow in the entry under way. The stack is painted with a
// pattern, so that the deepest point each call into the module reached is
// measured.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "host/validate/FaultText.h"

namespace qhost::validate {

/// The stack a host's real-time thread may have: calls get at least this
/// much below the thread's first frame, bytes. In a build with the address
/// sanitizer, whose modules are built so too (unoptimised, every local with
/// its own red zones: the module's Process takes 675 KB there, 3 KB
/// optimised), 1 MB.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr std::size_t kSmallStackBytes = 1024 * 1024;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr std::size_t kSmallStackBytes = 1024 * 1024;
#else
inline constexpr std::size_t kSmallStackBytes = 64 * 1024;
#endif
#else
inline constexpr std::size_t kSmallStackBytes = 64 * 1024;
#endif

class SmallStackThread {
 public:
  SmallStackThread();
  ~SmallStackThread();
  SmallStackThread(const SmallStackThread&) = delete;
  SmallStackThread& operator=(const SmallStackThread&) = delete;

  /// Runs `fn` on the thread and waits for it; an exception `fn` throws is
  /// thrown here.
  void Run(const std::function<void()>& fn);

  /// The most stack each entry called on the thread used, from the frame
  /// that called it down to its deepest point, e.g. "Process 1.2 KB,
  /// SetProperty 0.8 KB"; empty if none was called.
  std::string StackUse() const;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

/// Where a small stack's thread runs: before a call enters the module,
/// paints the stack below the caller, so that what the validator's
/// own code used there does not count.
void StackBeforeCall();
/// Where a small stack's thread runs: after call `call` returned, notes how
/// deep it went (`call` -1: a call not kept).
void StackAfterCall(int call);

/// Where `address` lies in the region below a small stack, or is 0 on the
/// small stack's thread (an overflow whose address is not known), appends
/// that to `text` ("stack overflow, 200 bytes below the small stack ...")
/// and returns true. Safe in a signal handler.
bool DescribeStackOverflow(uintptr_t address, FaultText& text);

}  // namespace qhost::validate
