// WAV output through libsndfile, in the sample format the pins carried.
#pragma once

#include <string>
#include <vector>

#include "host/core/PinSamples.h"

namespace qhost {

/// Writes normalized samples (full scale = 1) as a mono WAV file whose
/// samples are `format`: 16/32-bit PCM or 32/64-bit float. Integer formats
/// are scaled to full scale, rounded and saturated. Throws
/// std::runtime_error naming the path; leaves no partial file.
void WriteWav(const std::string& path, const std::vector<double>& samples, int sampleRate,
              SampleFormat format);

/// Checks that `path` can be created, by creating and removing a temporary
/// file beside it; throws std::runtime_error naming the path.
void CheckWritable(const std::string& path);

}  // namespace qhost
