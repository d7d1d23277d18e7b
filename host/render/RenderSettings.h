// What a render plays: the patch's settings with the command line's over
// them, and its score (the patch's notes and those of its MIDI file).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/core/PinSamples.h"
#include "host/patch/HostSettings.h"
#include "host/patch/Patch.h"

namespace qhost {

struct RenderSettings {
  int sampleRate = HostSettings::kSampleRate;
  SampleFormat format = HostSettings::kFormat;
  int blockSize = HostSettings::kBlockSize;
  double duration = HostSettings::kDuration;
  std::vector<std::string> heard;  ///< empty: every operator that feeds no other
  std::optional<double> gain;      ///< mix gain; default 1 / number heard
  int channels = 1;                ///< 1, or 2 where the patch pans an operator
  std::vector<ScoreNote> notes;    ///< the patch's, then its MIDI file's
  std::vector<NoteControl> controls;
};

/// Options given on the command line; each overrides the patch's own.
struct RenderOverrides {
  std::optional<int> sampleRate;
  std::optional<std::string> format;
  std::optional<int> blockSize;
  std::optional<double> duration;
  std::vector<std::string> heard;
  std::optional<double> gain;
  std::optional<int> channels;
  std::optional<std::string> midi;  ///< a MIDI file instead of the patch's
};

/// The patch's settings with the overrides applied, and its score: the
/// notes of the list and of the MIDI file (the patch's, found beside the
/// patch file, or the overrides'). Without a duration, a render with notes
/// lasts until the last note's release ends. Throws PatchError for an
/// unknown format, an unknown heard operator or a MIDI file that cannot be
/// read.
RenderSettings ResolveSettings(const Patch& patch, const RenderOverrides& overrides);

}  // namespace qhost
