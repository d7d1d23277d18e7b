#!/usr/bin/env bash
# check-dll.sh [--release VERSION] FILE.dll: fails unless FILE is a 32-bit
# Windows DLL that exports exactly TAMOLFDefProps, LoadEffect and
# UnLoadEffect (undecorated names), imports nothing but DLLs every Windows
# system has, and neither imports a math function from them nor links in
# the C runtime's sine or cosine (MinGW's are static), nor holds a fused
# multiply-add instruction (scripts/check-no-fma.sh): the module computes
# its own sine with separately rounded operations, so that the DLL renders
# the bits of every other build. Nor may it hold an x87 instruction other
# than the loads and stores that carry a float or double through the 32-bit
# calling convention: x87 arithmetic, conversions and long doubles depend on
# the host's x87 control word (precision, exceptions), SSE2 arithmetic does
# not.
#
# With --release VERSION (X.Y.Z), FILE must also be fit to ship: no debug
# sections, and a version resource that Windows reads (under wine, through
# GetFileVersionInfoW) as product Quivlet, a DLL, file and product version
# VERSION. The wine prefix is $WINEPREFIX, else build/check-dll/wineprefix.
# A release DLL carries no symbol table, so whether a sine is linked in is
# shown on the development build of the same sources.
set -euo pipefail

usage="usage: check-dll.sh [--release VERSION] FILE.dll"
release=""
if [ "${1:-}" = "--release" ]; then
  release="${2:?$usage}"
  shift 2
fi
dll="${1:?$usage}"
objdump_bin="$(command -v i686-w64-mingw32-objdump || command -v objdump)"
nm_bin="$(command -v i686-w64-mingw32-nm || command -v nm)"

expected_exports=(LoadEffect TAMOLFDefProps UnLoadEffect)
# System DLLs, lower case. The C++ runtime is linked into the module, so
# neither libstdc++, libgcc nor libwinpthread may appear.
allowed_imports=(kernel32.dll msvcrt.dll ntdll.dll user32.dll advapi32.dll ucrtbase.dll)

dump="$("$objdump_bin" -p "$dll")"
problems=()

# File format and kind: PE32 for i386, a DLL.
grep -q "file format pei-i386" <<<"$dump" || problems+=("not a PE32 i386 file")
grep -A12 "^Characteristics" <<<"$dump" | grep -qx $'\tDLL' || problems+=("not flagged as a DLL")

# Export names, from the name pointer table.
mapfile -t exports < <(awk '
  /^\[Ordinal\/Name Pointer\] Table/ { inside = 1; next }
  inside && /^[[:space:]]*$/ { inside = 0 }
  inside && match($0, /\][[:space:]]+/) { print substr($0, RSTART + RLENGTH) }
' <<<"$dump" | sort)

# Every entry of the address table has a name: nothing exported by ordinal
# only, nothing besides the names below.
address_entries="$(awk '/^Number in:/ { getline; print $NF; exit }' <<<"$dump")"
if [ -n "$address_entries" ] && [ "$((16#$address_entries))" -ne "${#exports[@]}" ]; then
  problems+=("$((16#$address_entries)) exported addresses for ${#exports[@]} names")
fi

for name in "${expected_exports[@]}"; do
  printf '%s\n' "${exports[@]}" | grep -qx -- "$name" || problems+=("missing export '$name'")
done
for name in "${exports[@]}"; do
  printf '%s\n' "${expected_exports[@]}" | grep -qx -- "$name" || problems+=("unexpected export '$name'")
done

# Imported DLLs.
mapfile -t imports < <(sed -n 's/^[[:space:]]*DLL Name:[[:space:]]*//p' <<<"$dump")
for name in "${imports[@]}"; do
  lower="${name,,}"
  ok=""
  for allowed in "${allowed_imports[@]}"; do
    [ "$lower" = "$allowed" ] && ok=1
  done
  [[ "$lower" == api-ms-win-* ]] && ok=1
  [ -n "$ok" ] || problems+=("imports non-system DLL '$name'")
done

# Imported functions: the member names listed under each DLL.
mapfile -t functions < <(awk '
  /^[[:space:]]*DLL Name:/ { inside = 1; next }
  inside && /Hint\/Ord/ { next }
  inside && /^[[:space:]]*$/ { inside = 0; next }
  inside && NF >= 3 { print $3 }
' <<<"$dump")
math_pattern='^_?(_CI)?(a?(sin|cos|tan)h?|atan2|sincos|exp|exp2|expm1|log|log10|log1p|log2|logb|pow|sqrt|cbrt|hypot|fmod|remainder|remquo|floor|ceil|trunc|l?l?round|l?l?rint|nearbyint|frexp|ldexp|scalbl?n|ilogb|modf|copysign|fabs|fmin|fmax|fdim|fma|erfc?|[lt]gamma|nextafter|nexttoward)[fl]?$'
math_imports=()
for name in "${functions[@]}"; do
  [[ "$name" =~ $math_pattern ]] && math_imports+=("$name")
done
[ "${#math_imports[@]}" -eq 0 ] || problems+=("imports math functions: ${math_imports[*]}")

# Trigonometric functions linked in, from the symbol table (which the build
# keeps; without it nothing could be shown).
symbols="$("$nm_bin" "$dll" 2>/dev/null || true)"
if [ -z "$symbols" ] && [ -z "$release" ]; then
  problems+=("no symbol table: cannot tell whether a sine is linked in")
fi
mapfile -t linked_trig < <(awk '$2 ~ /^[TtWw]$/ && $3 ~ /^_+(sin|cos|tan|sincos)[fl]?$/ { print $3 }' \
  <<<"$symbols")
[ "${#linked_trig[@]}" -eq 0 ] || problems+=("links trigonometric functions: ${linked_trig[*]}")

# Fused multiply-add instructions anywhere in the code (a release DLL too:
# disassembly needs no symbols).
if fma="$(bash "$(dirname "$0")/check-no-fma.sh" "$dll")"; then
  fused="(none)"
else
  fused="$(sed -n '/^fused multiply-add instructions:/,$p' <<<"$fma" | tail -n +2 | tr -s ' ' | paste -sd, -)"
  problems+=("fused multiply-add instructions:${fused}")
fi

# x87 instructions, from the disassembly of the code. Allowed: loads and
# stores of floats and doubles and the register forms (fld, fst, fstp, fxch),
# reads of the status and control words, fwait, and fninit: the C runtime's
# _fpreset, which winpthreads runs at the start of a thread it creates (the
# module creates none). Everything else (arithmetic, comparisons, constants,
# integer and BCD conversions, transcendental functions, 80-bit loads and
# stores, control word writes) is rejected, with the functions holding it.
x87_allowed='^(fld|flds|fldl|fst|fsts|fstl|fstp|fstps|fstpl|fxch|fnstsw|fstsw|fnstcw|fstcw|fwait|fnop|ffree|ffreep|fninit)$'
mapfile -t x87 < <("$objdump_bin" -d --no-show-raw-insn "$dll" | awk -F'\t' -v allowed="$x87_allowed" '
  /^[0-9a-f]+ <.*>:$/ { fn = $0; sub(/^[0-9a-f]+ </, "", fn); sub(/>:$/, "", fn); next }
  NF >= 2 {
    split($2, word, " ")
    if (word[1] ~ /^f/ && word[1] !~ allowed) found[word[1] " (" fn ")"] = 1
  }
  END { for (k in found) print k }' | sort)
[ "${#x87[@]}" -eq 0 ] || problems+=("x87 instructions: ${x87[*]}")

echo "$dll"
echo "  exports: ${exports[*]:-(none)}"
echo "  imports: ${imports[*]:-(none)}"
echo "  math functions imported: ${math_imports[*]:-(none)}"
echo "  trigonometric functions linked in: ${linked_trig[*]:-(none)}"
echo "  fused multiply-add instructions: ${fused}"
echo "  x87 instructions beyond loads and stores: ${#x87[@]}"

if [ -n "$release" ]; then
  [[ "$release" =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || problems+=("version '$release' is not X.Y.Z")

  # Debug info, in any of the forms a GNU toolchain writes. The debuglink
  # (the name of the separate debug file) is no debug info.
  mapfile -t debug_sections < <("$objdump_bin" -h "$dll" |
    awk '$1 ~ /^[0-9]+$/ && $2 ~ /^\.(z?debug|stab)/ { print $2 }')
  echo "  debug sections: ${debug_sections[*]:-(none)}"
  [ "${#debug_sections[@]}" -eq 0 ] || problems+=("debug sections: ${debug_sections[*]}")

  # The version resource as Windows reads it.
  root="$(cd "$(dirname "$0")/.." && pwd)"
  tmp="$(mktemp -d)"
  trap 'rm -rf "$tmp"' EXIT
  i686-w64-mingw32-g++-posix -std=c++20 -Wall -Wextra -O2 -municode -static \
    -o "$tmp/print-version-info.exe" "$root/scripts/print-version-info.cpp" -lversion
  dll_path="$(cd "$(dirname "$dll")" && pwd)/$(basename "$dll")"
  if info="$("$root/cmake/wine-run.sh" "${WINEPREFIX:-$root/build/check-dll/wineprefix}" \
    "$tmp/print-version-info.exe" "Z:$dll_path" 2>&1 </dev/null | tr -d '\r')"; then
    field() { sed -n "s/^$1: //p" <<<"$info"; }
    sed 's/^/  version resource: /' <<<"$info"
    expect() {
      local key="$1" want="$2" got
      got="$(field "$key")"
      [ "$got" = "$want" ] || problems+=("version resource $key is '$got', not '$want'")
    }
    expect ProductName Quivlet
    expect FileVersion "$release"
    expect ProductVersion "$release"
    expect FixedFileVersion "$release.0"
    expect FixedProductVersion "$release.0"
    expect FixedFileType 2 # VFT_DLL
  else
    problems+=("no version resource readable by Windows: $info")
  fi
fi
if [ "${#problems[@]}" -gt 0 ]; then
  printf '  %s\n' "${problems[@]}"
  echo "DLL rejected"
  exit 1
fi
echo "DLL ok"
