// What live play plays, kept for a WAV file: the real-time thread hands
// each block's frames to a lock-free ring (RingBuffer.h), and a writer
// thread of its own, which may wait and allocate, takes them from there
// into the recording. The file is written from it at the end, as render
// writes its mix (WavFile.h).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

#include "host/play/RingBuffer.h"

namespace qhost {

class Recording {
 public:
  /// A recording of `channels` channels whose ring holds `ringFrames`
  /// frames (what the writer thread may fall behind by), keeping at most
  /// `maxFrames` frames.
  Recording(int channels, std::size_t ringFrames, uint64_t maxFrames);
  ~Recording();
  Recording(const Recording&) = delete;
  Recording& operator=(const Recording&) = delete;

  /// The real-time side: frames [0, n) of out[c] for each channel c.
  /// Frames the ring has no room for are counted as lost. Allocates
  /// nothing, takes no lock, makes no system call.
  void Write(const double* const* out, std::size_t n);

  /// Once nothing more is written: stops the writer thread and returns the
  /// recording, the channels of each frame in turn.
  std::vector<double> Finish();

  /// Frames lost because the writer thread fell a ring behind, and those
  /// beyond maxFrames, which were not kept.
  uint64_t lost() const { return lost_.load(std::memory_order_relaxed); }
  uint64_t dropped() const { return dropped_; }

 private:
  /// Takes what the ring holds into samples_; false when it held nothing.
  bool Drain();
  void Run();

  int channels_;
  uint64_t maxSamples_;
  RingBuffer<double> ring_;
  std::vector<double> samples_;
  uint64_t dropped_ = 0;
  std::atomic<uint64_t> lost_{0};
  std::atomic<bool> stop_{false};
  std::thread writer_;
};

}  // namespace qhost
