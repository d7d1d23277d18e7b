// The render's settings: each one's default and the values it admits. The
// patch reader and the command line hold a value to the same range, and the
// renderer, the file writer, the picture and the help text take their
// defaults from here. (The settings live beside the patch reader, the
// lowest layer that reads them.)
#pragma once

#include "host/patch/SettingRange.h"
#include "host/reference/SampleFormats.h"

namespace qhost {

struct HostSettings {
  /// Samples per second (Hz), handed to every instance.
  static constexpr int kSampleRate = 48000;
  static constexpr SettingRange kSampleRates{.low = 1, .high = 10'000'000, .whole = true};

  /// Samples per Process call.
  static constexpr int kBlockSize = 256;
  static constexpr SettingRange kBlockSizes{.low = 1, .high = 1 << 20, .whole = true};

  /// Seconds rendered. Any positive duration renders at least one sample
  /// (the count is rounded up); an hour is the most.
  static constexpr double kDuration = 2.0;
  static constexpr SettingRange kDurations{.low = 0, .high = 3600, .lowExcluded = true};

  /// Factor on the mix of the heard operators (its default depends on how
  /// many are heard: RenderSettings::gain).
  static constexpr SettingRange kGains{.low = -1e6, .high = 1e6};

  /// The pins' sample format; the WAV file's is the pins' unless chosen.
  static constexpr reference::SampleFormat kFormat = reference::SampleFormat::kFloat32;

  /// Whether integer WAV files are dithered.
  static constexpr bool kDither = true;

  /// The peak level, dB re full scale, that --normalize scales the mix to
  /// when given without one.
  static constexpr double kNormalizeDbfs = 0;
  static constexpr SettingRange kNormalizeRange{.low = -200, .high = 0};

  /// Voices of a patch's pool, each a copy of the voice's instances.
  static constexpr int kVoices = 8;
  static constexpr SettingRange kVoiceCounts{.low = 1, .high = 256, .whole = true};
  /// Seconds a note's pitch takes from the note before.
  static constexpr SettingRange kGlides{.low = 0, .high = 60};
  /// Vibrato: its rate (Hz) and its depth (cents).
  static constexpr SettingRange kVibratoRates{.low = 0, .high = 100};
  static constexpr SettingRange kVibratoDepths{.low = 0, .high = 1200};
  /// Semitones of a full pitch bend, each way.
  static constexpr double kBendRange = 2;
  static constexpr SettingRange kBendRanges{.low = 0, .high = 48};

  /// Output channels: 1, or 2 where a patch pans an operator.
  static constexpr SettingRange kChannelCounts{.low = 1, .high = 2, .whole = true};

  /// Milliseconds of waveform in the picture.
  static constexpr double kPictureMs = 20;
  static constexpr SettingRange kPictureMsRange{.low = 0.1, .high = 10'000};
};

}  // namespace qhost
