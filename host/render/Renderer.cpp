#include "host/render/Renderer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "host/render/SettingReadback.h"

namespace qhost {

namespace {

constexpr double kMiB = 1 << 20;
/// Sample memory a render may hold (4 GiB): an hour at 96 kHz in 32 bits.
constexpr double kMaxRenderBytes = 4096 * kMiB;

/// Refuses, before any of it is allocated, a render that would hold more
/// than kMaxRenderBytes: the mix (8 bytes a sample) with the WAV writer's
/// copy in the sample format, and every instance's pins and signal for one
/// block. Throws PatchError.
void RefuseOversizedRender(const Patch& patch, const RenderSettings& settings, double samples) {
  const auto block = static_cast<double>(std::max(1, settings.blockSize));
  const double sampleBytes = static_cast<double>(Info(settings.format).bytes);
  const std::size_t instances =
      patch.operators.size() +
      (patch.voice ? patch.voice->operators.size() * static_cast<std::size_t>(patch.play.voices)
                   : 0);
  const double bytes = samples * settings.channels * (8.0 + sampleBytes) +
                       static_cast<double>(instances) * block * (3 * sampleBytes + 8.0);
  if (bytes <= kMaxRenderBytes) return;
  char what[256];
  std::snprintf(what, sizeof(what),
                "the render needs %.0f MiB of samples (%g s at %d Hz, %zu operator%s in "
                "blocks of %.0f); at most %.0f MiB: render less, at a lower rate or in "
                "smaller blocks",
                bytes / kMiB, settings.duration, settings.sampleRate, instances,
                instances == 1 ? "" : "s", block, kMaxRenderBytes / kMiB);
  patch.Fail(0, what);
}

/// "FILE:LINE", or "FILE" for a line of 0; built by appending (prepending
/// ":" to a temporary inlines an insert that GCC 12 at -O3 misreads as an
/// overlapping copy).
std::string PlaceOf(const std::string& file, int line) {
  std::string place = file;
  if (line > 0) {
    place += ':';
    place += std::to_string(line);
  }
  return place;
}

/// The sample nearest to `seconds` at `rate`.
double NearestSample(double seconds, double rate) {
  return std::floor(seconds * rate + 0.5);
}

}  // namespace

Renderer::Renderer(const Module& module, const Patch& patch, const RenderSettings& settings)
    : settings_(settings), file_(patch.file) {
  const double samples = std::ceil(settings.duration * settings.sampleRate);
  RefuseOversizedRender(patch, settings, samples);
  total_ = samples > 0 ? static_cast<std::size_t>(samples) : 0;
  engine_ = std::make_unique<Engine>(module, patch, settings);
  warnings_ = engine_->warnings();
  ScheduleAutomation(patch);
  ScheduleNotes(patch);
  // By sample, then in the order the engine plays one frame's events,
  // then as written.
  std::stable_sort(events_.begin(), events_.end(), [](const Timed& a, const Timed& b) {
    return a.sample != b.sample ? a.sample < b.sample : a.event.kind < b.event.kind;
  });
}

Renderer::~Renderer() = default;

void Renderer::ScheduleAutomation(const Patch& patch) {
  const double rate = settings_.sampleRate;
  std::vector<std::pair<double, int>> late;
  for (const AutomationEvent& e : patch.automation) {
    Timed t;
    if (!e.wire.empty()) {
      t.event.kind = EngineEvent::Kind::kWireGain;
      t.event.target = *engine_->FindWire(e.wire);
      t.event.value = e.gain;
      t.event.ramp = static_cast<uint64_t>(NearestSample(e.ramp, rate));
    } else {
      const std::size_t op = *engine_->FindOperator(e.op);
      PropertySetting& setting = settingsPlayed_.emplace_back(
          ResolveSetting(patch, e.op, engine_->PropertiesOf(op), e.property, e.value));
      engine_->CheckSetting(op, setting, e.continuous, patch);
      t.event.kind = EngineEvent::Kind::kSetting;
      t.event.target = op;
      t.event.setting = &setting;
      t.event.continuous = e.continuous;
    }
    t.event.line = e.line;
    // From the sample nearest to its time.
    const double sample = NearestSample(e.at, rate);
    if (!(sample < static_cast<double>(total_))) {
      late.emplace_back(e.at, e.line);
      continue;
    }
    t.sample = static_cast<uint64_t>(sample);
    events_.push_back(t);
  }
  WarnLate(late, "automation event");
}

void Renderer::ScheduleNotes(const Patch& patch) {
  (void)patch;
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
    t.event.note = static_cast<uint32_t>(i);
    t.event.channel = note.channel;
    t.event.value = note.velocity;
    t.event.pitch = note.pitch;
    t.event.line = note.line;
    events_.push_back(t);
    // At least a sample after its note-on, so that it is never played
    // before it.
    const double off = std::max(NearestSample(note.end, rate), on + 1);
    if (off < static_cast<double>(total_)) {
      t.sample = static_cast<uint64_t>(off);
      t.event.kind = EngineEvent::Kind::kNoteOff;
      events_.push_back(t);
    }
  }
  WarnLate(late, "note");
  for (const NoteControl& c : settings_.controls) {
    const double at = NearestSample(c.at, rate);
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

void Renderer::WarnLate(const std::vector<std::pair<double, int>>& late, const std::string& what) {
  if (late.empty()) return;
  // One line for all of them: a render shortened on the command line may
  // leave many behind.
  const auto [firstAt, firstLine] = late.front();
  const double rate = settings_.sampleRate;
  const std::string end = ShortestDecimal(static_cast<double>(total_) / rate) + " s";
  const std::string place = PlaceOf(file_, firstLine) + ": warning: ";
  const std::string at = ShortestDecimal(firstAt) + " s";
  warnings_.push_back(late.size() == 1
                          ? place + "the " + what + " at " + at +
                                " comes after the end of the render (" + end + "); it is not played"
                          : place + std::to_string(late.size()) + " " + what + "s (this one at " +
                                at + " and " + std::to_string(late.size() - 1) +
                                " more) come after the end of the render (" + end +
                                "); they are not played");
}

void Renderer::TakeReadbacks() {
  engine_->DescribeReadbacks(warnings_);
}

std::vector<double> Renderer::Render(
    const std::function<void(std::size_t, std::size_t)>& progress) {
  const auto channels = static_cast<std::size_t>(engine_->channels());
  const std::size_t block = engine_->blockSize();
  std::vector<double> mix(total_ * channels, 0.0);
  std::vector<double> planar(channels > 1 ? channels * block : 0);
  for (std::size_t pos = 0; pos < total_;) {
    std::size_t n = std::min(block, total_ - pos);
    // This block's events; where the queue is full, the block ends at the
    // first that did not fit (a block of none plays that frame's events).
    for (; nextEvent_ < events_.size() && events_[nextEvent_].sample < pos + n; ++nextEvent_) {
      EngineEvent e = events_[nextEvent_].event;
      e.frame = static_cast<uint32_t>(events_[nextEvent_].sample - pos);
      if (!engine_->Queue(e)) {
        n = e.frame;
        break;
      }
    }
    double* out[2] = {mix.data() + pos, nullptr};
    if (channels > 1) {
      for (std::size_t c = 0; c < channels; ++c) out[c] = planar.data() + c * block;
    }
    engine_->Process(n, out);
    if (channels > 1) {
      for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t c = 0; c < channels; ++c) mix[(pos + i) * channels + c] = out[c][i];
      }
    }
    TakeReadbacks();
    pos += n;
    if (progress && n > 0) progress(pos, total_);
  }
  if (engine_->steals() > 0) {
    const std::string place = PlaceOf(file_, engine_->firstStealLine());
    const std::size_t steals = engine_->steals();
    warnings_.push_back(place + ": warning: " + std::to_string(steals) +
                        (steals == 1 ? " note came" : " notes came") + " while all " +
                        std::to_string(engine_->voiceCount()) +
                        " voices sounded; each took over the oldest note's voice after a 3 ms "
                        "fade (more \"voices\" would play them all)");
  }
  return mix;
}

}  // namespace qhost
