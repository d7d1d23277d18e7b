// The level of a render's output as the tool reports and sets it: a level
// in dBFS, the warning for samples beyond full scale, and normalizing the
// mix to a peak level.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "host/render/FileFormat.h"
#include "host/render/WavFile.h"

namespace qhost {

/// A level > 0 (full scale = 1) in dB re full scale, two decimals, signed
/// above full scale: "-6.02 dBFS", "0.00 dBFS" (never "-0.00"),
/// "+6.02 dBFS", "+inf dBFS". The same text on every build (reference::Ln).
std::string Dbfs(double level);

/// Scales `samples` so that their peak, the largest finite |x|, is `dbfs`
/// dB re full scale: each x becomes (x / peak) * 10^(dbfs / 20), so the
/// peak lands on the level exactly and no sample passes it. Returns the
/// peak before, or 0 for samples with no finite sample other than 0
/// (silence), which are left as they are.
double NormalizePeak(std::vector<double>& samples, double dbfs);

/// The warning for a file whose samples passed its full scale, or nullopt:
/// "warning: 31920 of 48000 samples clipped (the mix peaks at +6.02 dBFS,
/// above the int16 file's full scale); lower --gain or use --normalize",
/// or for a float file, which keeps them, that they clip where played.
std::optional<std::string> ClipWarning(const WrittenWav& written, std::size_t samples,
                                       FileFormat format);

}  // namespace qhost
