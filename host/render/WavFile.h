// WAV output through libsndfile, in a sample format of its own.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "host/render/FileFormat.h"

namespace qhost {

/// What WriteWav found in the samples it was given.
struct WrittenWav {
  bool dithered = false;
  double peak = 0;  ///< the largest |sample| given (NaN aside), full scale = 1
  /// Samples beyond the file's full scale: clipped in an integer file
  /// (x * fullScale outside the codes' range, before dither), kept in a
  /// float file (|x| > 1), infinities included, NaN not.
  std::size_t beyond = 0;
};

/// Writes normalized samples (full scale = 1) as a WAV file of `channels`
/// channels (the samples of each frame in turn) in `file.format`, and
/// replaces each sample by the value the file holds,
/// normalized likewise (code / fullScale; the float, widened), so that
/// what is measured or drawn afterwards is the file itself.
/// - int16/int24/int32: PCM codes made by Quantizer (scaled, rounded,
///   clipped), dithered when `file.dither` unless the samples are whole
///   already (IsWhole), where dither would only add noise.
/// - float32: rounded to nearest, beyond the largest float as IEEE rounding
///   gives (reference::StoreFloat32); float64: as they are.
/// libsndfile gets the file's own codes or floats, so it converts nothing,
/// and writes no PEAK chunk (it would hold the time of writing): the same
/// samples make the same file, byte for byte. Throws OutputError; leaves
/// no partial file.
WrittenWav WriteWav(const std::string& path, std::vector<double>& samples, int sampleRate,
                    const FileSettings& file, int channels = 1);

/// Checks that `path` can be created, by creating and removing a temporary
/// file beside it; throws OutputError.
void CheckWritable(const std::string& path);

}  // namespace qhost
