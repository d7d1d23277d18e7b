#include "host/render/MidiFile.h"

#include <smf.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>

#include "host/patch/Patch.h"
#include "host/patch/PatchLimits.h"

namespace qhost {

namespace {

/// The largest MIDI file read, bytes: far above any score (a MIDI file of
/// a symphony is a few hundred kilobytes).
constexpr std::uintmax_t kMaxBytes = std::uintmax_t{16} << 20;

struct SmfCloser {
  void operator()(smf_t* smf) const { smf_delete(smf); }
};

/// Keeps what libsmf says through glib's log while it loads a file, for the
/// error message, instead of letting it reach stderr.
class LogCapture {
 public:
  LogCapture() : previous_(g_log_set_default_handler(&LogCapture::Keep, &text_)) {}
  ~LogCapture() { g_log_set_default_handler(previous_, nullptr); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  const std::string& text() const { return text_; }

 private:
  static void Keep(const gchar* /*domain*/, GLogLevelFlags /*level*/, const gchar* message,
                   gpointer text) {
    auto& kept = *static_cast<std::string*>(text);
    if (kept.empty() && message != nullptr) kept = message;
  }
  std::string text_;
  GLogFunc previous_;
};

/// Notes sounding, by channel and key: the indices of their notes, oldest
/// first.
using Sounding = std::map<std::pair<int, int>, std::deque<std::size_t>>;

}  // namespace

void ReadMidiFile(const std::string& path, int line, std::vector<Note>& notes,
                  std::vector<NoteControl>& controls) {
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec || std::filesystem::is_directory(path, ec)) {
    throw PatchError(path, 0, "cannot read the MIDI file");
  }
  if (size > kMaxBytes) {
    throw PatchError(path, 0, "the MIDI file is larger than 16 MiB, the most read");
  }
  std::unique_ptr<smf_t, SmfCloser> smf;
  {
    LogCapture log;
    smf.reset(smf_load(path.c_str()));
    if (!smf) {
      std::string why = log.text();
      if (why.rfind("SMF error: ", 0) == 0) why = why.substr(11);
      throw PatchError(path, 0,
                       "not a MIDI file that can be read" + (why.empty() ? "" : ": " + why));
    }
  }
  Sounding sounding;
  const std::size_t before = notes.size() + controls.size();
  double last = 0;
  while (smf_event_t* e = smf_get_next_event(smf.get())) {
    last = std::max(last, e->time_seconds);
    if (smf_event_is_metadata(e) || e->midi_buffer_length < 3) continue;
    if (notes.size() + controls.size() - before > PatchLimits::kMaxNotes) {
      throw PatchError(path, 0,
                       "more than " + std::to_string(PatchLimits::kMaxNotes) +
                           " notes and pedal or bend changes; a render plays at most that");
    }
    const unsigned char* m = e->midi_buffer;
    const int status = m[0] & 0xF0;
    const int channel = (m[0] & 0x0F) + 1;
    const bool noteOff = status == 0x80 || (status == 0x90 && m[2] == 0);
    if (status == 0x90 && !noteOff) {
      Note note;
      note.at = e->time_seconds;
      note.end = e->time_seconds;
      note.pitch = MidiNotePitch(m[1]);
      note.velocity = m[2] / 127.0;
      note.channel = channel;
      note.line = line;
      sounding[{channel, m[1]}].push_back(notes.size());
      notes.push_back(note);
    } else if (noteOff) {
      auto& open = sounding[{channel, m[1]}];
      if (open.empty()) continue;  // an off without its on
      notes[open.front()].end = e->time_seconds;
      open.pop_front();
    } else if (status == 0xB0 && m[1] == 64) {
      controls.push_back(
          {NoteControl::Kind::kSustain, e->time_seconds, m[2] >= 64 ? 1.0 : 0.0, channel, line});
    } else if (status == 0xE0) {
      const int bend = m[1] | (m[2] << 7);
      controls.push_back(
          {NoteControl::Kind::kBend, e->time_seconds, (bend - 8192) / 8192.0, channel, line});
    }
  }
  for (auto& [key, open] : sounding) {
    for (std::size_t i : open) notes[i].end = last;
  }
}

}  // namespace qhost
