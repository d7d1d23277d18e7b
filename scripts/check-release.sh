#!/usr/bin/env bash
# check-release.sh PACKAGE.zip: fails unless PACKAGE is a shippable
# Quivlet-X.Y.Z-win32.zip: the SHA-256 file beside it matches, it holds
# exactly Quivlet.dll, README.txt and LICENSE.txt (the notes naming version
# X.Y.Z, the licence that of the source tree), and its DLL passes
# check-dll.sh --release X.Y.Z (tables, no debug info, version resource).
set -euo pipefail

zip="${1:?usage: check-release.sh PACKAGE.zip}"
root="$(cd "$(dirname "$0")/.." && pwd)"
name="$(basename "$zip")"
problems=()

if [[ "$name" =~ ^Quivlet-([0-9]+\.[0-9]+\.[0-9]+)-win32\.zip$ ]]; then
  version="${BASH_REMATCH[1]}"
else
  echo "$zip: not named Quivlet-X.Y.Z-win32.zip"
  exit 1
fi
echo "$zip (version $version)"

# The checksum file: one line, the ZIP's SHA-256 and its name.
sums="$zip.sha256"
if [ ! -f "$sums" ]; then
  problems+=("no checksum file $(basename "$sums")")
elif ! grep -qxE "[0-9a-f]{64}  $name" "$sums" || [ "$(wc -l <"$sums")" -ne 1 ]; then
  problems+=("$(basename "$sums") is not one '<sha256>  $name' line")
elif ! (cd "$(dirname "$zip")" && sha256sum --quiet --strict -c "$(basename "$sums")"); then
  problems+=("SHA-256 of $name does not match $(basename "$sums")")
else
  echo "  sha256: $(cut -d' ' -f1 "$sums") ok"
fi

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
zip_path="$(cd "$(dirname "$zip")" && pwd)/$name"
(cd "$tmp" && cmake -E tar xf "$zip_path") || problems+=("cannot unpack $name")
mapfile -t entries < <(cd "$tmp" && find . -mindepth 1 -printf '%P\n' | LC_ALL=C sort)
echo "  contents: ${entries[*]:-(none)}"
expected="LICENSE.txt Quivlet.dll README.txt"
[ "${entries[*]:-}" = "$expected" ] || problems+=("contents are '${entries[*]:-}', not '$expected'")

if [ -f "$tmp/README.txt" ]; then
  head -n1 "$tmp/README.txt" | tr -d '\r' | grep -qx "Quivlet $version for 32-bit Windows" ||
    problems+=("README.txt does not start with 'Quivlet $version for 32-bit Windows'")
fi
if [ -f "$tmp/LICENSE.txt" ]; then
  tr -d '\r' <"$tmp/LICENSE.txt" | cmp -s - "$root/LICENSE" ||
    problems+=("LICENSE.txt differs from the source tree's LICENSE")
fi
if [ -f "$tmp/Quivlet.dll" ]; then
  bash "$root/scripts/check-dll.sh" --release "$version" "$tmp/Quivlet.dll" |
    sed 's/^/  /' || problems+=("Quivlet.dll rejected")
fi

if [ "${#problems[@]}" -gt 0 ]; then
  printf '  %s\n' "${problems[@]}"
  echo "package rejected"
  exit 1
fi
echo "package ok"
