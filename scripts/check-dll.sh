#!/usr/bin/env bash
# check-dll.sh FILE.dll: fails unless FILE is a 32-bit Windows DLL that
# exports exactly TAMOLFDefProps, LoadEffect and UnLoadEffect (undecorated
# names), imports nothing but DLLs every Windows system has, and neither
# imports a math function from them nor links in the C runtime's sine or
# cosine (MinGW's are static): the module computes its own sine, so that
# the DLL renders the bits of every other build.
set -euo pipefail

dll="${1:?usage: check-dll.sh FILE.dll}"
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
if [ -z "$symbols" ]; then
  problems+=("no symbol table: cannot tell whether a sine is linked in")
fi
mapfile -t linked_trig < <(awk '$2 ~ /^[TtWw]$/ && $3 ~ /^_+(sin|cos|tan|sincos)[fl]?$/ { print $3 }' \
  <<<"$symbols")
[ "${#linked_trig[@]}" -eq 0 ] || problems+=("links trigonometric functions: ${linked_trig[*]}")

echo "$dll"
echo "  exports: ${exports[*]:-(none)}"
echo "  imports: ${imports[*]:-(none)}"
echo "  math functions imported: ${math_imports[*]:-(none)}"
echo "  trigonometric functions linked in: ${linked_trig[*]:-(none)}"
if [ "${#problems[@]}" -gt 0 ]; then
  printf '  %s\n' "${problems[@]}"
  echo "DLL tables rejected"
  exit 1
fi
echo "DLL tables ok"
