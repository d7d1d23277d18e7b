// The voices' play: which voice takes a note, its start (every instance
// reset, every envelope started, the pitch of each operator that follows
// the note set), legato and glide, the note-off and the sustain pedal, the
// pitch bend, and a sounding voice taken over after a short fade.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "host/core/Operations.h"
#include "host/reference/PitchRules.h"
#include "host/reference/ReferenceLogPow.h"
#include "host/render/EngineParts.h"

namespace qhost {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;

/// The frequency a module plays for a note position (Hz): each component
/// limited to the module's range and floored, as SetPitch stores it.
double NoteFrequency(const NotePitch& pitch) {
  const double values[3] = {pitch.octave, pitch.semitone, pitch.cents};
  double stored[3];
  for (int k = 0; k < 3; ++k) {
    const double v = std::clamp(values[k], reference::kLowestNote[k], reference::kHighestNote[k]);
    stored[k] = std::floor(v);
  }
  return reference::PitchToFrequency(stored[0], stored[1], stored[2]);
}

}  // namespace

void Engine::NoteOn(const EngineEvent& event) {
  if (voices_.empty()) return;
  if (play_.legato) {
    // A note begun while another is held takes over its voice.
    Voice* held = nullptr;
    for (auto& v : voices_) {
      if (v->stage == Voice::Stage::kHeld && (held == nullptr || v->startedAt > held->startedAt)) {
        held = v.get();
      }
    }
    if (held != nullptr) {
      Legato(*held, event);
      return;
    }
  }
  // A free voice, the one unused longest; else the oldest note gives way,
  // one already released before one still held.
  Voice* free = nullptr;
  Voice* oldest = nullptr;
  auto older = [](const Voice& a, const Voice& b) {
    const bool aHeld = a.stage == Voice::Stage::kHeld, bHeld = b.stage == Voice::Stage::kHeld;
    return aHeld != bHeld ? bHeld : a.startedAt < b.startedAt;
  };
  for (auto& v : voices_) {
    if (v->stage == Voice::Stage::kFree) {
      if (free == nullptr || v->startedAt < free->startedAt) free = v.get();
    } else if (v->stage != Voice::Stage::kFading) {
      if (oldest == nullptr || older(*v, *oldest)) oldest = v.get();
    }
  }
  if (free != nullptr) {
    StartNote(*free, event);
    return;
  }
  if (oldest == nullptr) {
    // Every voice is fading: the note waits in the one that began first.
    for (auto& v : voices_) {
      if (oldest == nullptr || v->startedAt < oldest->startedAt) oldest = v.get();
    }
  } else {
    oldest->stage = Voice::Stage::kFading;
    oldest->fadeLeft = fadeSamples_;
  }
  if (steals_++ == 0) firstStealLine_ = event.line;
  oldest->pending = event;
  oldest->pendingReleased = false;
}

void Engine::StartNote(Voice& voice, const EngineEvent& event) {
  Part& part = *voice.part;
  for (auto& op : part.ops) {
    ops::Reset(op->effect->get());
    op->last = 0;
    op->phase = 0;
  }
  part.start = now_;
  voice.stage = Voice::Stage::kHeld;
  voice.used = true;
  voice.sustained = false;
  voice.note = event.note;
  voice.channel = event.channel;
  voice.startedAt = now_;
  const double cents = event.pitch.Cents();
  voice.drive.Restart();
  voice.drive.Bend(bend_[event.channel]);
  if (glideSamples_ > 0 && anyNote_) voice.drive.Glide(lastCents_ - cents, glideSamples_);
  voice.cents = cents;
  lastCents_ = cents;
  anyNote_ = true;
  SetNotePitch(voice, event.pitch, event.line, false);
  for (Part::Slot& slot : part.envelopes) slot.run.Start(*slot.shape, event.value);
}

void Engine::Legato(Voice& voice, const EngineEvent& event) {
  const double from = voice.cents + voice.drive.GlideCents();
  const double cents = event.pitch.Cents();
  voice.note = event.note;
  voice.channel = event.channel;
  voice.sustained = false;
  voice.drive.Bend(bend_[event.channel]);
  voice.drive.Glide(from - cents, glideSamples_);
  voice.cents = cents;
  lastCents_ = cents;
  SetNotePitch(voice, event.pitch, event.line, true);
}

void Engine::SetNotePitch(Voice& voice, const NotePitch& pitch, int line, bool continuous) {
  Part& part = *voice.part;
  const uint64_t counter = now_ - part.start;
  double frequency = 0;  // the note's, found once
  for (auto& op : part.ops) {
    if (!op->followsNote) continue;
    if (op->setsNotePosition) {
      const double values[3] = {pitch.octave, pitch.semitone, pitch.cents};
      SetPitch(*op, *op->notePosition, values, 3, line, counter, continuous);
    } else {
      if (frequency == 0) frequency = NoteFrequency(pitch);
      const double f = op->ratio * frequency * op->detune;
      SetPitch(*op, *op->frequencyProperty, &f, 1, line, counter, continuous);
    }
  }
}

void Engine::SetPitch(Operator& op, const PropertyInfo& property, const double* values,
                      std::size_t count, int line, uint64_t counter, bool continuous) {
  const double before = op.frequency;
  // A copy: the module writes the limited values back into what it gets.
  std::array<double, 8> copy{};
  std::copy(values, values + std::min(count, copy.size()), copy.begin());
  ops::SetProperty(op.effect->get(), property.index, copy.data());
  CheckStored(op, property, values, count, line);
  if (op.frequencyProperty != nullptr) {
    std::array<uint8_t, 64> bytes{};
    if (ops::GetProperty(op.effect->get(), op.frequencyProperty->index, bytes.data()) != 0) {
      std::memcpy(&op.frequency, bytes.data(), 8);
    }
    // Above half the sample rate it sounds at its alias: noted once.
    if (!op.aliasNoted && std::fabs(op.frequency) > 0.5 * settings_.sampleRate &&
        readbacks_.size() < readbacks_.capacity()) {
      op.aliasNoted = true;
      readbacks_.push_back({&property, &op.name, 0, op.frequency, op.frequency, line, true});
    }
  }
  if (!continuous) return;
  // The module's phase at its counter moves by (counter / rate x 2 pi) x
  // the change of frequency; the host takes it back on the phase input.
  const double t = static_cast<double>(static_cast<int32_t>(static_cast<uint32_t>(counter))) /
                   settings_.sampleRate * kTwoPi;
  double phase = op.phase + (t * before - t * op.frequency);
  if (phase > kPi || phase < -kPi) phase -= kTwoPi * std::nearbyint(phase / kTwoPi);
  op.phase = phase;
}

void Engine::CheckStored(const Operator& op, const PropertyInfo& property, const double* asked,
                         std::size_t count, int line) {
  std::array<uint8_t, 512> bytes{};
  if (property.valueSize < 0 || static_cast<std::size_t>(property.valueSize) + 64 > bytes.size()) {
    return;
  }
  if (ops::GetProperty(op.effect->get(), property.index, bytes.data()) == 0) return;
  for (std::size_t k = 0; k < count; ++k) {
    double stored = 0;
    if (property.valueSize == 4) {
      int32_t i = 0;
      std::memcpy(&i, bytes.data(), 4);
      stored = i;
    } else if (8 * (k + 1) <= bytes.size()) {
      std::memcpy(&stored, bytes.data() + 8 * k, 8);
    }
    if (stored == asked[k] || readbacks_.size() == readbacks_.capacity()) continue;
    readbacks_.push_back({&property, &op.name, k, asked[k], stored, line});
  }
}

void Engine::NoteOff(uint32_t note) {
  for (auto& voice : voices_) {
    Voice& v = *voice;
    if (v.stage == Voice::Stage::kFading && v.pending.note == note) v.pendingReleased = true;
    if (v.stage != Voice::Stage::kHeld || v.note != note) continue;
    if (pedal_[v.channel]) {
      v.sustained = true;
    } else {
      ReleaseVoice(v);
    }
  }
}

void Engine::ReleaseVoice(Voice& voice) {
  voice.stage = Voice::Stage::kReleased;
  voice.sustained = false;
  for (Part::Slot& slot : voice.part->envelopes) slot.run.Release();
  // Without envelopes a voice ends at its note-off.
  if (voice.part->envelopes.empty()) voice.stage = Voice::Stage::kFree;
}

void Engine::Control(const EngineEvent& event) {
  const int channel = std::clamp(event.channel, 1, 16);
  if (event.sustain) {
    pedal_[channel] = event.value >= 0.5;
    if (pedal_[channel]) return;
    for (auto& v : voices_) {
      if (v->channel == channel && v->sustained && v->stage == Voice::Stage::kHeld) {
        ReleaseVoice(*v);
      }
    }
    return;
  }
  bend_[channel] = reference::Pow(2.0, event.value * play_.bendRange / 12);
  for (auto& v : voices_) {
    if (v->channel == channel && v->stage != Voice::Stage::kFree) v->drive.Bend(bend_[channel]);
  }
}

std::size_t Engine::NextFadeEnd(std::size_t from, std::size_t to) const {
  for (const auto& v : voices_) {
    if (v->stage == Voice::Stage::kFading) {
      to = std::min<std::size_t>(to, from + static_cast<std::size_t>(v->fadeLeft));
    }
  }
  return to;
}

void Engine::StartFadedNotes() {
  for (auto& voice : voices_) {
    Voice& v = *voice;
    if (v.stage != Voice::Stage::kFading || v.fadeLeft > 0) continue;
    StartNote(v, v.pending);
    if (v.pendingReleased) NoteOff(v.note);
  }
}

}  // namespace qhost
