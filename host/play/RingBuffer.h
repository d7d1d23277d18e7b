// A queue of trivially copyable items from one thread to another on JACK's
// lock-free ring buffer (jack_ringbuffer): one thread pushes, one pops, and
// neither waits, locks, allocates or makes a system call. Its memory is
// locked, so that the real-time side never meets a page fault.
//
// The ring orders the two sides with memory barriers of its own, which
// the language's memory model (and ThreadSanitizer, where libjack is not
// built with it) cannot see: each side also counts the items it has
// copied in or out, released after the copy, and takes no more than the
// other side's count, acquired first, allows.
#pragma once

#include <jack/ringbuffer.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

namespace qhost {

template <class T>
class RingBuffer {
  static_assert(std::is_trivially_copyable_v<T>, "items are copied as bytes");

 public:
  /// Room for at least `items` items. Throws std::bad_alloc.
  explicit RingBuffer(std::size_t items) : ring_(jack_ringbuffer_create((items + 1) * sizeof(T))) {
    if (ring_ == nullptr) throw std::bad_alloc();
    jack_ringbuffer_mlock(ring_);
    capacity_ = jack_ringbuffer_write_space(ring_) / sizeof(T);
  }
  ~RingBuffer() { jack_ringbuffer_free(ring_); }
  RingBuffer(const RingBuffer&) = delete;
  RingBuffer& operator=(const RingBuffer&) = delete;

  /// Items there is room for now (more may come free meanwhile); the
  /// pushing side's.
  std::size_t room() const {
    const uint64_t taken = popped_.load(std::memory_order_acquire);
    return std::min<std::size_t>(
        capacity_ - static_cast<std::size_t>(pushed_.load(std::memory_order_relaxed) - taken),
        jack_ringbuffer_write_space(ring_) / sizeof(T));
  }

  /// Pushes as many of `count` items as there is room for, whole; returns
  /// how many.
  std::size_t Push(const T* items, std::size_t count) {
    const std::size_t n = std::min(count, room());
    jack_ringbuffer_write(ring_, reinterpret_cast<const char*>(items), n * sizeof(T));
    pushed_.fetch_add(n, std::memory_order_release);
    return n;
  }
  bool Push(const T& item) { return Push(&item, 1) == 1; }

  /// Pops up to `count` items into `items`; returns how many.
  std::size_t Pop(T* items, std::size_t count) {
    const uint64_t given = pushed_.load(std::memory_order_acquire);
    const std::size_t n = std::min<std::size_t>(
        {count, static_cast<std::size_t>(given - popped_.load(std::memory_order_relaxed)),
         jack_ringbuffer_read_space(ring_) / sizeof(T)});
    jack_ringbuffer_read(ring_, reinterpret_cast<char*>(items), n * sizeof(T));
    popped_.fetch_add(n, std::memory_order_release);
    return n;
  }
  bool Pop(T& item) { return Pop(&item, 1) == 1; }

 private:
  jack_ringbuffer_t* ring_;
  std::size_t capacity_ = 0;  ///< items
  /// Items pushed and popped so far, each written by its own side only.
  std::atomic<uint64_t> pushed_{0}, popped_{0};
};

}  // namespace qhost
