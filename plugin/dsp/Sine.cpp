// The scalar sine and the slow path of every width: one lane of the kernel.
#include "plugin/dsp/Sine.h"

#include <cfloat>

#include "plugin/dsp/LargeReduction.h"
#include "plugin/dsp/SineKernel.h"

namespace quivlet::dsp {

namespace sine {

namespace {

/// sin(x) through the exact reduction.
double SinSlow(double x) noexcept {
  using D = Doubles<1>;
  const D ax = Abs(D::Splat(x));
  if (!(ax.Lane(0) <= DBL_MAX)) return x - x;  // infinity or NaN: NaN
  const Reduction r = ReduceLarge(ax.Lane(0));
  const Bits<1> quadrant = Bits<1>::Splat(r.quadrant);
  return Evaluate(D::Splat(r.hi), D::Splat(r.lo), quadrant, BitsOf(D::Splat(x))).Lane(0);
}

}  // namespace

void FixSlowLanes(const double* x, double* v, int n) noexcept {
  using D = Doubles<1>;
  for (int i = 0; i < n; ++i) {
    if (AnySlow(ReduceFast(Abs(D::Splat(x[i]))).slow)) v[i] = SinSlow(x[i]);
  }
}

}  // namespace sine

double Sin(double x) noexcept {
  return sine::Sin(Doubles<1>::Splat(x)).Lane(0);
}

}  // namespace quivlet::dsp
