// A one-shot start barrier for test threads: each thread arrives and waits
// until all have arrived, so that their work overlaps from the first step.
//
// Not std::latch: on the Windows build (MinGW-w64, libstdc++ 12, POSIX
// threads) there is no futex, and libstdc++ waits on a latch through a shared
// pool of mutex + condition variable pairs. The waiter reads the pool's
// version counter outside the mutex, then sleeps on the condition variable
// with no predicate; the last arriver bumps the counter and broadcasts
// without taking the mutex. A broadcast that falls between the waiter's read
// and its sleep is lost and the waiter sleeps for ever. The window is widest
// on a condition variable's first use, which winpthreads sets up lazily
// (two semaphores, each a round trip to wineserver under wine), and a loaded
// machine stretches it: parallel copies of the soak under wine hung this way
// in the latch's condition-variable wait. This barrier only spins on an
// atomic counter, yielding the processor, so there is no sleep to miss.
#pragma once

#include <atomic>
#include <thread>

namespace qtest {

class StartBarrier {
 public:
  /// A barrier for `threads` threads, each calling ArriveAndWait once.
  explicit StartBarrier(int threads) : waiting_(threads) {}
  StartBarrier(const StartBarrier&) = delete;
  StartBarrier& operator=(const StartBarrier&) = delete;

  /// Counts this thread in and returns once every thread has been counted.
  void ArriveAndWait() {
    waiting_.fetch_sub(1, std::memory_order_acq_rel);
    while (waiting_.load(std::memory_order_acquire) > 0) std::this_thread::yield();
  }

 private:
  std::atomic<int> waiting_;
};

}  // namespace qtest
