#!/usr/bin/env bash
# check_module_math.sh MODULE.so: fails when the module leaves any math
# function to the system's math library: its sine, logarithm, power, floor
# and ceiling are its own (plugin/dsp/), so that every build computes the
# same bits whatever the system's library gives.
set -euo pipefail
module="${1:?usage: check_module_math.sh MODULE.so}"
undefined="$(nm -D --undefined-only "$module" | awk '{ print $NF }' | sed 's/@.*//')"
pattern='^_*(a?(sin|cos|tan)h?|atan2|sincos|exp|exp2|exp10|expm1|log|log10|log1p|log2|logb|pow|pow10|sqrt|cbrt|hypot|fmod|remainder|remquo|floor|ceil|trunc|l?l?round|l?l?rint|nearbyint|frexp|ldexp|scalbl?n|ilogb|modf|copysign|fabs|fmin|fmax|fdim|fma|erfc?|[lt]gamma|nextafter|nexttoward)(f|l|f128)?(_finite)?$'
math="$(grep -E "$pattern" <<<"$undefined" || true)"
echo "$module: undefined symbols: $(tr '\n' ' ' <<<"$undefined")"
if [ -n "$math" ]; then
  echo "math functions from the system: $(tr '\n' ' ' <<<"$math")"
  exit 1
fi
echo "no math function imported"
