/*
 * Turns a patch's automation, notes and controls into one sorted list of engine events, then hands
 * them out block by block. The constructor does the work that allocates: it converts times to
 * samples, drops what lies past the end and sorts the rest. Queue then only walks forward through
 * that list with a cursor, so blocks must be asked for in order and a Score plays through once.
 */
#include "host/render/Score.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "host/patch/Place.h"
#include "host/render/SettingReadback.h"

namespace qhost {

namespace {

/// The sample nearest to `seconds` at `rate`.
double NearestSample(double seconds, double rate) {
  // Halves round up: at 48000 Hz, 1.00001 s is 48000.48 and becomes sample 48000.
  return std::floor(seconds * rate + 0.5);
}

}  // namespace

Score::Score(Engine& engine, const Patch& patch, const RenderSettings& settings, uint64_t total,
             std::string what)
    : settings_(settings), file_(patch.file), what_(std::move(what)), total_(total) {
  // Automation goes in before notes, and the stable sort keeps that order between events equal in
  // sample and kind.
  ScheduleAutomation(engine, patch);
  ScheduleNotes();
  // By sample, then in the order the engine plays one frame's events,
  // then as written.
  std::stable_sort(events_.begin(), events_.end(), [](const Timed& a, const Timed& b) {
    return a.sample != b.sample ? a.sample < b.sample : a.event.kind < b.event.kind;
  });
}

void Score::ScheduleAutomation(Engine& engine, const Patch& patch) {
  const double rate = settings_.sampleRate;
  std::vector<std::pair<double, int>> late;
  for (const AutomationEvent& e : patch.automation) {
    Timed t;
    if (!e.wire.empty()) {
      t.event.kind = EngineEvent::Kind::kWireGain;
      t.event.target = *engine.FindWire(e.wire);
      t.event.value = e.gain;
      t.event.ramp = static_cast<uint64_t>(NearestSample(e.ramp, rate));
    } else {
      const std::size_t op = *engine.FindOperator(e.op);
      // The event keeps a pointer to this element. A deque leaves its elements in place when it
      // grows at the end; a vector would move them and leave earlier events dangling.
      PropertySetting& setting = settingsPlayed_.emplace_back(
          ResolveSetting(patch, e.op, engine.PropertiesOf(op), e.property, e.value));
      // This runs before the test against the end, so a setting too late to be played is still
      // checked.
      engine.CheckSetting(op, setting, e.continuous, patch);
      t.event.kind = EngineEvent::Kind::kSetting;
      t.event.target = op;
      t.event.setting = &setting;
      t.event.continuous = e.continuous;
    }
    t.event.line = e.line;
    // From the sample nearest to its time.
    const double sample = NearestSample(e.at, rate);
    // Negated so that a NaN time counts as late. For kEndless the limit becomes 2^64 as a double,
    // so a sample that passes is not too large for the cast below.
    if (!(sample < static_cast<double>(total_))) {
      late.emplace_back(e.at, e.line);
      continue;
    }
    t.sample = static_cast<uint64_t>(sample);
    events_.push_back(t);
  }
  WarnLate(late, "automation event");
}

void Score::ScheduleNotes() {
  const double rate = settings_.sampleRate;
  std::vector<std::pair<double, int>> late;
  for (std::size_t i = 0; i < settings_.notes.size(); ++i) {
    const ScoreNote& note = settings_.notes[i];
    const double on = NearestSample(note.at, rate);
    if (!(on < static_cast<double>(total_))) {
      late.emplace_back(note.at, note.line);
      continue;
    }
    ++notesPlayed_;
    Timed t;
    t.sample = static_cast<uint64_t>(on);
    t.event.kind = EngineEvent::Kind::kNoteOn;
    // The index counts skipped notes too, so it stays the note's position in settings_.notes; the
    // note-off below carries the same one.
    t.event.note = static_cast<uint32_t>(i);
    t.event.channel = note.channel;
    t.event.value = note.velocity;
    t.event.pitch = note.pitch;
    t.event.line = note.line;
    events_.push_back(t);
    // At least a sample after its note-on, so that it is never played
    // before it.
    const double off = std::max(NearestSample(note.end, rate), on + 1);
    // A note whose end rounds to its start at sample 100 gets its note-off at 101. One ending at
    // or past the end of the score gets no note-off at all.
    if (off < static_cast<double>(total_)) {
      t.sample = static_cast<uint64_t>(off);
      t.event.kind = EngineEvent::Kind::kNoteOff;
      events_.push_back(t);
    }
  }
  WarnLate(late, "note");
  for (const NoteControl& c : settings_.controls) {
    const double at = NearestSample(c.at, rate);
    // Late controls are dropped without a warning, unlike notes and automation.
    if (!(at < static_cast<double>(total_))) continue;
    Timed t;
    t.sample = static_cast<uint64_t>(at);
    t.event.kind = EngineEvent::Kind::kControl;
    t.event.sustain = c.kind == NoteControl::Kind::kSustain;
    t.event.value = c.value;
    t.event.channel = c.channel;
    t.event.line = c.line;
    events_.push_back(t);
  }
}

void Score::WarnLate(const std::vector<std::pair<double, int>>& late, const std::string& what) {
  // `late` is in written order, so the place and time shown are those of the first one listed, not
  // necessarily the earliest.
  if (late.empty()) return;
  // One line for all of them: a render shortened on the command line may
  // leave many behind.
  const auto [firstAt, firstLine] = late.front();
  const double rate = settings_.sampleRate;
  const std::string end = ShortestDecimal(static_cast<double>(total_) / rate) + " s";
  const std::string place = PlaceOf(file_, firstLine) + ": warning: ";
  const std::string at = ShortestDecimal(firstAt) + " s";
  warnings_.push_back(late.size() == 1
                          ? place + "the " + what + " at " + at + " comes after the end of " +
                                what_ + " (" + end + "); it is not played"
                          : place + std::to_string(late.size()) + " " + what + "s (this one at " +
                                at + " and " + std::to_string(late.size() - 1) +
                                " more) come after the end of " + what_ + " (" + end +
                                "); they are not played");
}

std::size_t Score::Queue(Engine& engine, uint64_t pos, std::size_t n) {
  // `pos` must not lie beyond the next unqueued event, or the unsigned subtraction below wraps.
  for (; next_ < events_.size() && events_[next_].sample < pos + n; ++next_) {
    EngineEvent e = events_[next_].event;
    e.frame = static_cast<uint32_t>(events_[next_].sample - pos);
    // Returning here skips the increment, so the refused event is offered again next time. With
    // pos 512 and an event at 600 the result is 88; the caller continues from 600, where its frame
    // is 0. A result of 0 means the queue filled up on the block's first frame.
    if (!engine.Queue(e)) return e.frame;
  }
  return n;
}

}  // namespace qhost
