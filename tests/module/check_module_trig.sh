#!/usr/bin/env bash
# check_module_trig.sh MODULE.so: fails when the module leaves any
# trigonometric function to the system's math library: the sine it renders
# with must be its own (plugin/dsp/Sine.h), so that every build renders the
# same bits.
set -euo pipefail
module="${1:?usage: check_module_trig.sh MODULE.so}"
undefined="$(nm -D --undefined-only "$module" | awk '{ print $NF }' | sed 's/@.*//')"
trig="$(grep -E '^(__)?(sin|cos|tan|sincos|asin|acos|atan|atan2)(f|l|f128)?(_finite)?$' <<<"$undefined" || true)"
echo "$module: undefined symbols: $(tr '\n' ' ' <<<"$undefined")"
if [ -n "$trig" ]; then
  echo "trigonometric functions from the system: $(tr '\n' ' ' <<<"$trig")"
  exit 1
fi
echo "no trigonometric function imported"
