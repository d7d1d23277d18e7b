// WAV output through libsndfile, in a sample format of its own.
#pragma once

#include <string>
#include <vector>

#include "host/render/FileFormat.h"

namespace qhost {

/// Writes normalized samples (full scale = 1) as a WAV file of `channels`
/// channels (the samples of each frame in turn) in `file.format`, and
/// returns whether they were dithered.
/// - int16/int24/int32: PCM codes made by Quantizer (scaled, rounded,
///   clipped), dithered when `file.dither` unless the samples are whole
///   already (IsWhole), where dither would only add noise.
/// - float32: rounded to nearest, beyond the largest float as IEEE rounding
///   gives (reference::StoreFloat32); float64: as they are.
/// libsndfile gets the file's own codes or floats, so it converts nothing,
/// and writes no PEAK chunk (it would hold the time of writing): the same
/// samples make the same file, byte for byte. Throws OutputError; leaves
/// no partial file.
bool WriteWav(const std::string& path, const std::vector<double>& samples, int sampleRate,
              const FileSettings& file, int channels = 1);

/// Checks that `path` can be created, by creating and removing a temporary
/// file beside it; throws OutputError.
void CheckWritable(const std::string& path);

}  // namespace qhost
