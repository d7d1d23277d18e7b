// A queue of trivially copyable items from one thread to another on JACK's
// lock-free ring buffer (jack_ringbuffer): one thread pushes, one pops, and
// neither waits, locks, allocates or makes a system call. Its memory is
// locked, so that the real-time side never meets a page fault.
#pragma once

#include <jack/ringbuffer.h>

#include <algorithm>
#include <cstddef>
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
  }
  ~RingBuffer() { jack_ringbuffer_free(ring_); }
  RingBuffer(const RingBuffer&) = delete;
  RingBuffer& operator=(const RingBuffer&) = delete;

  /// Items there is room for now (more may come free meanwhile).
  std::size_t room() const { return jack_ringbuffer_write_space(ring_) / sizeof(T); }

  /// Pushes as many of `count` items as there is room for, whole; returns
  /// how many.
  std::size_t Push(const T* items, std::size_t count) {
    const std::size_t n = std::min(count, jack_ringbuffer_write_space(ring_) / sizeof(T));
    jack_ringbuffer_write(ring_, reinterpret_cast<const char*>(items), n * sizeof(T));
    return n;
  }
  bool Push(const T& item) { return Push(&item, 1) == 1; }

  /// Pops up to `count` items into `items`; returns how many.
  std::size_t Pop(T* items, std::size_t count) {
    const std::size_t n = std::min(count, jack_ringbuffer_read_space(ring_) / sizeof(T));
    jack_ringbuffer_read(ring_, reinterpret_cast<char*>(items), n * sizeof(T));
    return n;
  }
  bool Pop(T& item) { return Pop(&item, 1) == 1; }

 private:
  jack_ringbuffer_t* ring_;
};

}  // namespace qhost
