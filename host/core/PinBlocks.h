// Blocks of samples into and out of a pin's buffer: one typed loop per
// sample format, which the compiler can vectorise (and for the integer
// formats on x86 an SSE2 loop), giving value for value what the host's
// conversions of host/reference/SampleConversions.h give.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/reference/SampleFormats.h"

namespace qhost {

/// Sample i of `data` (i < count) becomes values[i] × scale as a host puts
/// it on a pin (reference::StoreHostSample): rounded to nearest, ties to
/// even, and saturated for the integer formats, NaN as 0; rounded to
/// nearest with IEEE overflow for float32.
void StoreHostBlock(reference::SampleFormat format, const double* values, double scale, void* data,
                    std::size_t count);

/// The same one sample at a time, without the SSE2 loops: what
/// StoreHostBlock does where SSE2 is missing.
void StoreHostBlockPortable(reference::SampleFormat format, const double* values, double scale,
                            void* data, std::size_t count);

/// out[i] = sample i of `data` (reference::LoadSample) / divisor, for
/// i < count; a divisor of 1 leaves the samples as they are.
void LoadBlock(reference::SampleFormat format, const void* data, double divisor, double* out,
               std::size_t count);

}  // namespace qhost
