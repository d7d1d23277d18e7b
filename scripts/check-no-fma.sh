#!/usr/bin/env bash
# check-no-fma.sh FILE: fails when the module FILE (.so or .dll) holds any
# fused multiply-add instruction (FMA3 or FMA4: vfmadd*, vfmsub*, vfnmadd*,
# vfnmsub*, vfmaddsub*, vfmsubadd*). The module computes with separately
# rounded products and sums only, so that every build and every kernel,
# whatever instructions the processor has, renders the same bits; the
# compiler must not have contracted any of them.
set -euo pipefail
file="${1:?usage: check-no-fma.sh FILE}"
case "$file" in
  *.dll | *.exe) objdump_bin="$(command -v i686-w64-mingw32-objdump || command -v objdump)" ;;
  *) objdump_bin="$(command -v objdump)" ;;
esac

# Each fused instruction with the function it is in.
found="$("$objdump_bin" -d --no-show-raw-insn "$file" | awk '
  /^[0-9a-f]+ <.*>:$/ { fn = substr($2, 2, length($2) - 3) }
  $2 ~ /^vf(n?m(add|sub)|maddsub|msubadd)/ { print fn ": " $2 }
' | sort | uniq -c)"
instructions="$("$objdump_bin" -d --no-show-raw-insn "$file" | grep -c $'^ *[0-9a-f]*:\t' || true)"
echo "$file: $instructions instructions disassembled"
if [ -n "$found" ]; then
  echo "fused multiply-add instructions:"
  echo "$found"
  exit 1
fi
[ "$instructions" -gt 0 ] || { echo "nothing disassembled"; exit 1; }
echo "no fused multiply-add instruction"
