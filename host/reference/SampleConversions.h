// The two ways a double becomes a sample. The module stores its output by
// truncation (integers) or IEEE rounding (float32); a host puts its signals
// on the input pins rounded to nearest and saturated. Both are defined for
// every double, NaN and infinities included.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/reference/SampleFormats.h"

namespace qhost::reference {

// ---- The module's stores -----------------------------------------------------

/// double -> int32 as the module stores it: truncated toward zero, values
/// beyond the 32-bit range saturated, NaN stored as 0.
int32_t StoreInt32(double v);

/// double -> int16 as the module stores it: the low 16 bits of StoreInt32
/// (wraps, does not saturate).
int16_t StoreInt16(double v);

/// double -> float as the module stores it: rounded to nearest as IEEE does,
/// overflow to infinity included.
float StoreFloat32(double v);

/// The value the module stores for the product v, as a double: as is for
/// float64.
double StoredValue(SampleFormat format, double v);

/// Writes StoredValue(format, v) in the format's bytes at `out`.
void StoreModuleSample(SampleFormat format, double v, void* out);

// ---- The host's conversions ----------------------------------------------------

/// double -> integer I as a host puts a signal on a pin: rounded to nearest,
/// saturated at I's limits, NaN gives 0.
int32_t HostInt32(double v);
int16_t HostInt16(double v);

/// Writes `value` as sample `i` of `data`, as a host puts it on a pin:
/// rounded and saturated for the integer formats, rounded to nearest (with
/// IEEE overflow) for float32.
void StoreHostSample(SampleFormat format, void* data, std::size_t i, double value);

/// Reads sample `i` of `data` as a double, unscaled.
double LoadSample(SampleFormat format, const void* data, std::size_t i);

}  // namespace qhost::reference
