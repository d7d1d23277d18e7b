#include "host/render/RenderSettings.h"

#include <algorithm>
#include <filesystem>

#include "host/patch/Quote.h"
#include "host/render/HeardOperators.h"
#include "host/render/MidiFile.h"

namespace qhost {

namespace {

/// Time constants after which an exponential release is 120 dB down.
constexpr double kReleaseConstants = 13.815510557964274;

/// Seconds a voice sounds after its note-off: the longest release of the
/// envelopes whose end silences it (HeardOperators.h).
double LongestRelease(const Patch& patch, const std::vector<std::string>& heard) {
  double longest = 0;
  if (!patch.voice) return longest;
  const Patch& voice = *patch.voice;
  const std::vector<std::string> silencing =
      SilencingEnvelopes(voice, HeardOperators(voice, heard));
  for (const auto& [name, e] : voice.envelopes) {
    if (!silencing.empty() &&
        std::find(silencing.begin(), silencing.end(), name) == silencing.end()) {
      continue;
    }
    longest = std::max(longest, e.exponential ? e.release * kReleaseConstants : e.release);
  }
  return longest;
}

/// Whether the patch or its voice pans an operator.
bool Pans(const Patch& patch) {
  for (const Patch* sound : {&patch, patch.voice.get()}) {
    if (sound == nullptr) continue;
    for (const OperatorEntry& op : sound->operators) {
      if (op.pan) return true;
    }
  }
  return false;
}

/// The patch's MIDI file: the command line's as given, or the patch's
/// beside the patch file.
std::optional<std::string> MidiPath(const Patch& patch, const RenderOverrides& o) {
  if (o.midi) return o.midi;
  if (!patch.midi) return std::nullopt;
  const std::filesystem::path midi(*patch.midi);
  if (midi.is_absolute()) return *patch.midi;
  return (std::filesystem::path(patch.file).parent_path() / midi).string();
}

}  // namespace

RenderSettings ResolveSettings(const Patch& patch, const RenderOverrides& o) {
  RenderSettings s;
  s.sampleRate = o.sampleRate.value_or(patch.sampleRate.value_or(s.sampleRate));
  s.blockSize = o.blockSize.value_or(patch.blockSize.value_or(s.blockSize));
  if (const std::optional<std::string>& format = o.format ? o.format : patch.format) {
    const auto parsed = reference::ParseFormat(*format);
    if (!parsed) {
      patch.Fail(o.format ? 0 : patch.formatLine, "unknown sample format " + Quote(*format) +
                                                      " (formats: " + reference::FormatNames() +
                                                      ")");
    }
    s.format = *parsed;
  }
  s.heard = o.heard.empty() ? patch.heard : o.heard;
  for (const std::string& name : s.heard) {
    const bool inVoice = patch.voice && patch.voice->FindOperator(name) != nullptr;
    if (patch.FindOperator(name) == nullptr && !inVoice) {
      patch.Fail(0, "no operator '" + name + "' to hear");
    }
  }
  s.gain = o.gain ? o.gain : patch.gain;
  s.channels = o.channels.value_or(patch.channels.value_or(Pans(patch) ? 2 : 1));

  s.notes = patch.notes;
  s.controls = patch.controls;
  if (const auto midi = MidiPath(patch, o)) {
    if (!patch.voice) patch.Fail(0, "the patch has no 'voice' to play " + *midi + "'s notes");
    ReadMidiFile(*midi, o.midi ? 0 : patch.midiLine, s.notes, s.controls);
  }
  // A render of notes lasts until the last one's release ends.
  s.duration = HostSettings::kDuration;
  double end = 0;
  for (const ScoreNote& note : s.notes) end = std::max(end, note.end);
  if (end > 0) {
    s.duration = std::min(end + LongestRelease(patch, s.heard), HostSettings::kDurations.high);
  }
  s.duration = o.duration.value_or(patch.duration.value_or(s.duration));
  return s;
}

}  // namespace qhost
