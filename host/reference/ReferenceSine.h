// A sine far more accurate than a double, against which a module's sine is
// judged. Built from double arithmetic alone (no wider type, no fused
// multiply-add, no multiple-precision library), so every build of the host
// tool computes the same values.
#pragma once

#include <optional>

#include "host/reference/ReferenceDoubleDouble.h"

namespace qhost::reference {

/// The largest |x| ReferenceSine covers: 2^52. The checks' arguments stay
/// below it (a sample counter of at most 2^31 over a rate of at least 1,
/// times 2 pi times at most the highest frequency, is below 2^48, and the phase
/// inputs that carry accuracy judgements are small); larger arguments are
/// left unjudged by the callers.
inline constexpr double kReferenceSineLimit = 0x1p52;

/// sin(x) for finite |x| <= kReferenceSineLimit, nullopt otherwise.
///
/// The argument is reduced exactly by k pi/2: pi/2 is the sum of four
/// doubles (error below 2^-217), k times each is formed without error
/// (Dekker's product with Veltkamp's split), and the terms are summed with
/// error-free additions, so that the remainder r, |r| <= pi/4, keeps a
/// relative error near 2^-106 even where x is close to a multiple of pi/2.
/// sin r or cos r then comes from its Taylor series in double-double.
/// The relative error of hi + lo is below 2^-100 (tests/unit/reference_sine_tests
/// measures it against MPFR), and hi is sin(x) correctly rounded except in
/// the rare cases where sin(x) lies within that error of a midpoint
/// between two doubles.
std::optional<DoubleDouble> ReferenceSine(double x);

}  // namespace qhost::reference
