/*
 * Plays a patch in JACK's process callback and exchanges data with other threads through rings and
 * atomics. Each Period first moves waiting commands into the engine's queue, then works through
 * the period in blocks: score events, MIDI events, rendering, recording, readbacks. pos_ counts
 * the frames played and, on reaching frames_, ends the play. Attach must run before the client is
 * activated, and stats is meant for after it has stopped.
 */
#include "host/play/LivePlayer.h"

#include <jack/midiport.h>

#include <algorithm>

namespace qhost {

namespace {

/// Settings typed while playing that may wait for the next period, and
/// values stored otherwise that may wait to be put into words.
constexpr std::size_t kCommandRing = 256;
constexpr std::size_t kReadbackRing = 1024;

}  // namespace

// engine_ is declared before block_, whose initializer reads it; that order must stay. Live notes
// are numbered after those in the settings: with 12 of them, the first live note is 12.
LivePlayer::LivePlayer(JackClient& client, const Module& module, const Patch& patch,
                       const RenderSettings& settings, bool midiIn, uint64_t frames,
                       Recording* recording)
    : client_(client.get()),
      engine_(std::make_unique<Engine>(module, patch, settings)),
      midi_(static_cast<uint32_t>(settings.notes.size())),
      recording_(recording),
      rate_(settings.sampleRate),
      block_(engine_->blockSize()),
      frames_(frames),
      commands_(kCommandRing),
      readbacks_(kReadbackRing) {
  score_ = std::make_unique<Score>(*engine_, patch, settings, frames, "play");
  const int channels = engine_->channels();
  for (int c = 0; c < channels; ++c) {
    outputs_.push_back(client.AddAudioOutput("out_" + std::to_string(c + 1)));
  }
  if (midiIn) midiPort_ = client.AddMidiInput("midi_in");
  mix_.assign(block_ * static_cast<std::size_t>(channels), 0.0);
  // The mix buffer holds one channel after the other: with a block of 256, the second channel
  // starts at index 256.
  for (int c = 0; c < channels; ++c) channels_[c] = mix_.data() + block_ * c;
  // Sized once to the ring's capacity, so TakeWarnings can reuse it for every batch.
  taken_.resize(kReadbackRing);
}

std::vector<std::string> LivePlayer::warnings() const {
  std::vector<std::string> lines = engine_->warnings();
  lines.insert(lines.end(), score_->warnings().begin(), score_->warnings().end());
  return lines;
}

// All three callbacks receive this object's address, so the player must stay alive until the
// client has stopped calling them.
void LivePlayer::Attach(JackProcessCallback process) {
  jack_set_process_callback(client_, process, this);
  jack_set_xrun_callback(
      client_,
      [](void* self) {
        static_cast<LivePlayer*>(self)->xruns_.fetch_add(1, std::memory_order_relaxed);
        return 0;
      },
      this);
  jack_on_shutdown(
      client_,
      [](void* self) {
        static_cast<LivePlayer*>(self)->serverGone_.store(true, std::memory_order_release);
      },
      this);
}

int LivePlayer::Process(jack_nframes_t nframes, void* self) {
  static_cast<LivePlayer*>(self)->Period(nframes);
  return 0;
}

void LivePlayer::Period(jack_nframes_t nframes) {
  const auto begin = std::chrono::steady_clock::now();
  if (!started_.load(std::memory_order_relaxed)) {
    // startFrame_ is a plain field, written before the release store; a thread that sees started()
    // return true can therefore read it.
    startFrame_ = jack_last_frame_time(client_);
    started_.store(true, std::memory_order_release);
  }
  float* out[2] = {};
  for (std::size_t c = 0; c < outputs_.size(); ++c) {
    // Port buffers are fetched anew in each period, as JACK may hand out other memory for the next
    // one.
    out[c] = static_cast<float*>(jack_port_get_buffer(outputs_[c], nframes));
  }
  if (pos_ == frames_) {
    // Played to the end: silence until the client is stopped, uncounted.
    for (std::size_t c = 0; c < outputs_.size(); ++c) std::fill(out[c], out[c] + nframes, 0.f);
    return;
  }
  void* midi = midiPort_ != nullptr ? jack_port_get_buffer(midiPort_, nframes) : nullptr;
  const uint32_t midiCount = midi != nullptr ? jack_midi_get_event_count(midi) : 0;
  uint32_t nextMidi = 0;
  QueueCommands();
  std::size_t done = 0;
  // A block ends at the period's end, the engine's block size or the last frame to play, whichever
  // is nearest, so pos_ lands exactly on frames_.
  while (done < nframes && pos_ < frames_) {
    // As the offline render plays a block: where the engine's queue is
    // full, the block ends at the first event that did not fit.
    std::size_t n = std::min<uint64_t>({nframes - done, block_, frames_ - pos_});
    n = score_->Queue(*engine_, pos_, n);
    // May shorten the block again, so only the n it returns is rendered, recorded and counted.
    n = QueueMidi(midi, midiCount, nextMidi, done, n);
    engine_->Process(n, channels_);
    for (std::size_t c = 0; c < outputs_.size(); ++c) {
      for (std::size_t i = 0; i < n; ++i) out[c][done + i] = static_cast<float>(channels_[c][i]);
    }
    // The recording gets the engine's doubles, not the floats sent to JACK.
    if (recording_ != nullptr) recording_->Write(channels_, n);
    CopyReadbacks();
    done += n;
    pos_ += n;
  }
  // Silences what is left when play ends inside the period: with 100 frames to go in a period of
  // 256, samples 100 to 255 become zero.
  for (std::size_t c = 0; c < outputs_.size(); ++c) std::fill(out[c] + done, out[c] + nframes, 0.f);
  if (pos_ == frames_) finished_.store(true, std::memory_order_release);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - begin;
  // Time spent over the period's length: 1.333 ms for 256 frames at 48000 Hz, which last 5.333 ms,
  // gives 0.25.
  const double share = took.count() * rate_ / nframes;
  periods_.fetch_add(1, std::memory_order_release);
  // Period is the sole writer of both shares, so a separate load and store loses no update.
  totalShare_.store(totalShare_.load(std::memory_order_relaxed) + share, std::memory_order_relaxed);
  if (share > largestShare_.load(std::memory_order_relaxed)) {
    largestShare_.store(share, std::memory_order_relaxed);
  }
}

void LivePlayer::QueueCommands() {
  // Those the engine's queue has no room for wait for the next period.
  EngineEvent e;
  // Room is tested before popping, since a popped event that did not fit would be lost.
  while (engine_->queueRoom() > 0 && commands_.Pop(e)) {
    e.frame = 0;
    engine_->Queue(e);
  }
}

// `next` carries over between the blocks of a period. With done = 256 and n = 256, an event at
// time 300 is queued at frame 44, while one at 600 waits for a later block.
std::size_t LivePlayer::QueueMidi(void* buffer, uint32_t count, uint32_t& next, std::size_t done,
                                  std::size_t n) {
  for (; next < count; ++next) {
    jack_midi_event_t e;
    if (jack_midi_event_get(&e, buffer, next) != 0) continue;
    if (e.time >= done + n) break;
    const auto frame = static_cast<uint32_t>(e.time > done ? e.time - done : 0);
    // Tested before Decode, which changes the table of sounding notes and so must see each message
    // once. `next` stays put, and the same event is tried again in the next block.
    if (engine_->queueRoom() == 0) return frame;
    if (const auto event = midi_.Decode(e.buffer, e.size, frame)) engine_->Queue(*event);
  }
  return n;
}

void LivePlayer::CopyReadbacks() {
  const std::vector<Engine::Readback>& r = engine_->readbacks();
  if (r.empty()) return;
  const std::size_t pushed = readbacks_.Push(r.data(), r.size());
  // When the ring takes 15 of 20 values, 5 are counted as lost. The engine's list is cleared only
  // after the copy and the count have used it.
  readbacksLost_.fetch_add(r.size() - pushed, std::memory_order_relaxed);
  engine_->ClearReadbacks();
}

void LivePlayer::TakeWarnings(std::vector<std::string>& lines) {
  // Runs until the ring is empty, so values pushed meanwhile are taken too.
  while (const std::size_t n = readbacks_.Pop(taken_.data(), taken_.size())) {
    engine_->DescribeReadbacks(taken_.data(), n, lines);
  }
}

LivePlayer::Stats LivePlayer::stats() const {
  Stats s;
  // This acquire load comes before pos_ is read: it pairs with the release in Period and makes the
  // plain field's last value visible here.
  s.periods = periods_.load(std::memory_order_acquire);
  s.frames = pos_;
  s.xruns = xruns_.load(std::memory_order_relaxed);
  s.largestShare = largestShare_.load(std::memory_order_relaxed);
  s.meanShare = s.periods > 0
                    ? totalShare_.load(std::memory_order_relaxed) / static_cast<double>(s.periods)
                    : 0;
  s.readbacksLost = readbacksLost_.load(std::memory_order_relaxed);
  return s;
}

}  // namespace qhost
