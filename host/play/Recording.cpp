/*
 * Moves played frames from the real-time thread through the ring to a writer thread, which gathers
 * them in one growing vector. Write pushes interleaved chunks, and Run repeats Drain until stop_
 * is set. Finish joins that thread before draining the ring itself, so only one thread pops at a
 * time.
 */
#include "host/play/Recording.h"

#include <algorithm>
#include <chrono>

namespace qhost {

namespace {

/// Frames interleaved and pushed at a time.
constexpr std::size_t kChunkFrames = 256;
/// How long the writer thread sleeps when the ring is empty: a small part
/// of what the ring holds.
constexpr auto kIdle = std::chrono::milliseconds(5);

}  // namespace

Recording::Recording(int channels, std::size_t ringFrames, uint64_t maxFrames)
    : channels_(channels),
      maxSamples_(maxFrames * static_cast<uint64_t>(channels)),
      ring_(ringFrames * static_cast<std::size_t>(channels)) {
  writer_ = std::thread([this] { Run(); });
}

Recording::~Recording() {
  stop_.store(true);
  // Not joinable once Finish has run; destroying a thread still joinable would terminate the
  // program.
  if (writer_.joinable()) writer_.join();
}

void Recording::Write(const double* const* out, std::size_t n) {
  const auto channels = static_cast<std::size_t>(channels_);
  double chunk[kChunkFrames * 2];
  for (std::size_t from = 0; from < n; from += kChunkFrames) {
    const std::size_t frames = std::min(kChunkFrames, n - from);
    if (ring_.room() < frames * channels) {
      // Gives up the rest of the block: with n = 600 and no room for the second chunk, 256 frames
      // are kept and 344 lost.
      lost_.fetch_add(n - from, std::memory_order_relaxed);
      return;
    }
    for (std::size_t i = 0; i < frames; ++i) {
      for (std::size_t c = 0; c < channels; ++c) chunk[i * channels + c] = out[c][from + i];
    }
    ring_.Push(chunk, frames * channels);
  }
}

bool Recording::Drain() {
  double chunk[kChunkFrames * 2];
  bool any = false;
  while (const std::size_t n = ring_.Pop(chunk, std::size(chunk))) {
    any = true;
    // At the limit kept is 0, yet popping goes on, so the ring keeps room for Write.
    const std::size_t kept =
        static_cast<std::size_t>(std::min<uint64_t>(n, maxSamples_ - samples_.size()));
    samples_.insert(samples_.end(), chunk, chunk + kept);
    dropped_ += (n - kept) / static_cast<std::size_t>(channels_);
  }
  return any;
}

void Recording::Run() {
  while (!stop_.load()) {
    if (!Drain()) std::this_thread::sleep_for(kIdle);
  }
}

std::vector<double> Recording::Finish() {
  stop_.store(true);
  if (writer_.joinable()) writer_.join();
  // Frames pushed after the writer's last pass are still in the ring.
  Drain();
  return std::move(samples_);
}

}  // namespace qhost
