#include "host/render/MidiFile.h"

// portSMF's reader header uses size_t without including its header.
#include <portSMF/mfmidi.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>

#include "host/patch/Patch.h"
#include "host/patch/PatchLimits.h"

namespace qhost {

namespace {

/// The largest MIDI file read, bytes: far above any score (a MIDI file of
/// a symphony is a few hundred kilobytes).
constexpr std::size_t kMaxBytes = std::size_t{16} << 20;
/// The tempo until the file sets one: 120 quarter notes a minute.
constexpr double kDefaultTempo = 500000;  // microseconds a quarter note

/// One event the reader reports, at its tick of its track.
struct TrackEvent {
  enum class Kind { kOn, kOff, kSustain, kBend, kTempo };
  Kind kind = Kind::kOn;
  int track = 0;
  long tick = 0;
  int channel = 1;   ///< 1..16
  int key = 0;       ///< note: the key; pedal: its value; bend: 0..16383; tempo: microseconds
  int velocity = 0;  ///< note-on
};

/// The events of a file's bytes, as portSMF's reader reports them.
class EventReader : public Midifile_reader {
 public:
  explicit EventReader(std::string bytes) : bytes_(std::move(bytes)) {}
  ~EventReader() { finalize(); }
  EventReader(const EventReader&) = delete;
  EventReader& operator=(const EventReader&) = delete;

  /// Reads the whole file; false with error() set for a file it refuses.
  bool Read() {
    midifile();
    return midifile_error == 0 && error_.empty();
  }
  const std::string& error() const { return error_; }
  int division() const { return division_; }
  std::vector<TrackEvent>& events() { return events_; }

 protected:
  void* Mf_malloc(size_t size) override { return std::malloc(size); }
  void Mf_free(void* object, size_t /*size*/) override { std::free(object); }
  int Mf_getc() override {
    return at_ < bytes_.size() ? static_cast<unsigned char>(bytes_[at_++]) : EOF;
  }
  void Mf_error(char* message) override {
    if (error_.empty()) error_ = message != nullptr ? message : "unreadable";
  }
  void Mf_header(int /*format*/, int /*tracks*/, int division) override { division_ = division; }
  void Mf_starttrack() override { ++track_; }
  void Mf_on(int channel, int key, int velocity) override {
    Add(velocity > 0 ? TrackEvent::Kind::kOn : TrackEvent::Kind::kOff, channel, key, velocity);
  }
  void Mf_off(int channel, int key, int /*velocity*/) override {
    Add(TrackEvent::Kind::kOff, channel, key, 0);
  }
  void Mf_controller(int channel, int control, int value) override {
    if (control == 64) Add(TrackEvent::Kind::kSustain, channel, value, 0);
  }
  void Mf_pitchbend(int channel, int low, int high) override {
    Add(TrackEvent::Kind::kBend, channel, (low & 0x7F) | ((high & 0x7F) << 7), 0);
  }
  void Mf_tempo(int microseconds) override { Add(TrackEvent::Kind::kTempo, 0, microseconds, 0); }
  // Everything else a file may hold plays no part in its notes.
  void Mf_endtrack() override {}
  void Mf_chanprefix(int) override {}
  void Mf_portprefix(int) override {}
  void Mf_eot() override {}
  void Mf_pressure(int, int, int) override {}
  void Mf_program(int, int) override {}
  void Mf_chanpressure(int, int) override {}
  void Mf_sysex(int, unsigned char*) override {}
  void Mf_arbitrary(int, unsigned char*) override {}
  void Mf_metamisc(int, int, unsigned char*) override {}
  void Mf_seqnum(int) override {}
  void Mf_smpte(int, int, int, int, int) override {}
  void Mf_timesig(int, int, int, int) override {}
  void Mf_keysig(int, int) override {}
  void Mf_sqspecific(int, unsigned char*) override {}
  void Mf_text(int, int, unsigned char*) override {}

 private:
  void Add(TrackEvent::Kind kind, int channel, int key, int velocity) {
    if (events_.size() > PatchLimits::kMaxNotes) {
      if (error_.empty()) {
        error_ = "more than " + std::to_string(PatchLimits::kMaxNotes) +
                 " notes and pedal or bend changes; a render plays at most that";
      }
      return;
    }
    events_.push_back({kind, track_, Mf_currtime, std::clamp(channel, 0, 15) + 1,
                       std::clamp(key, 0, 1 << 24), std::clamp(velocity, 0, 127)});
  }

  std::string bytes_;
  std::size_t at_ = 0;
  std::string error_;
  int division_ = 0;
  int track_ = 0;
  std::vector<TrackEvent> events_;
};

/// Seconds of each tick: from the tempo changes (any track's, as a format
/// 1 file's first track holds them) or from SMPTE frames.
class TempoMap {
 public:
  TempoMap(int division, const std::vector<TrackEvent>& events) {
    if (division & 0x8000) {
      // SMPTE: -frames a second in the high byte (29 for 29.97), ticks a
      // frame in the low one.
      const int frames = -static_cast<signed char>(division >> 8);
      smpte_ = (frames == 29 ? 29.97 : frames) * (division & 0xFF);
      return;
    }
    ticksPerQuarter_ = std::max(1, division);
    for (const TrackEvent& e : events) {
      if (e.kind == TrackEvent::Kind::kTempo) changes_.emplace_back(e.tick, e.key);
    }
    std::stable_sort(changes_.begin(), changes_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
  }

  double Seconds(long tick) const {
    if (smpte_ > 0) return static_cast<double>(tick) / smpte_;
    double seconds = 0, tempo = kDefaultTempo;
    long from = 0;
    for (const auto& [at, microseconds] : changes_) {
      if (at >= tick) break;
      seconds += static_cast<double>(at - from) * tempo / (1e6 * ticksPerQuarter_);
      from = at;
      tempo = microseconds > 0 ? microseconds : tempo;
    }
    return seconds + static_cast<double>(tick - from) * tempo / (1e6 * ticksPerQuarter_);
  }

 private:
  double smpte_ = 0;  ///< ticks a second, for an SMPTE file
  int ticksPerQuarter_ = 1;
  std::vector<std::pair<long, int>> changes_;  ///< tick, microseconds a quarter note
};

/// The file's bytes; at most one byte more than kMaxBytes is read, so that
/// an endless file (a device) is refused without being read whole.
std::string ReadBytes(const std::string& path) {
  std::error_code ec;
  std::ifstream in(path, std::ios::binary);
  if (std::filesystem::is_directory(path, ec) || !in) {
    throw PatchError(path, 0, "cannot read the MIDI file");
  }
  std::string bytes(kMaxBytes + 1, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (in.bad()) throw PatchError(path, 0, "cannot read the MIDI file");
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  if (bytes.size() > kMaxBytes) {
    throw PatchError(path, 0, "the MIDI file is larger than 16 MiB, the most read");
  }
  return bytes;
}

}  // namespace

void ReadMidiFile(const std::string& path, int line, std::vector<ScoreNote>& notes,
                  std::vector<NoteControl>& controls) {
  EventReader reader(ReadBytes(path));
  if (!reader.Read()) {
    throw PatchError(path, 0, "not a MIDI file that can be read: " + reader.error());
  }
  std::vector<TrackEvent>& events = reader.events();
  const TempoMap tempo(reader.division(), events);
  // All tracks on one time line; at one tick, in the order of the file.
  std::stable_sort(events.begin(), events.end(),
                   [](const TrackEvent& a, const TrackEvent& b) { return a.tick < b.tick; });
  std::map<std::pair<int, int>, std::deque<std::size_t>> sounding;  // channel, key -> notes
  double last = 0;
  for (const TrackEvent& e : events) {
    const double at = tempo.Seconds(e.tick);
    last = std::max(last, at);
    switch (e.kind) {
      case TrackEvent::Kind::kOn: {
        ScoreNote note;
        note.at = note.end = at;
        note.pitch = MidiNotePitch(std::min(e.key, 127));
        note.velocity = e.velocity / 127.0;
        note.channel = e.channel;
        note.line = line;
        sounding[{e.channel, e.key}].push_back(notes.size());
        notes.push_back(note);
        break;
      }
      case TrackEvent::Kind::kOff: {
        auto& open = sounding[{e.channel, e.key}];
        if (open.empty()) break;  // an off without its on
        notes[open.front()].end = at;
        open.pop_front();
        break;
      }
      case TrackEvent::Kind::kSustain:
        controls.push_back(
            {NoteControl::Kind::kSustain, at, e.key >= 64 ? 1.0 : 0.0, e.channel, line});
        break;
      case TrackEvent::Kind::kBend:
        controls.push_back(
            {NoteControl::Kind::kBend, at, (e.key - 8192) / 8192.0, e.channel, line});
        break;
      case TrackEvent::Kind::kTempo:
        break;
    }
  }
  for (auto& [key, open] : sounding) {
    for (std::size_t i : open) notes[i].end = last;
  }
}

}  // namespace qhost
