#!/usr/bin/env bash
# Cross-builds Quivlet.dll and the test programs for 32-bit Windows, checks
# the DLL's export and import tables, and runs the test suite under wine;
# then builds the release package (windows-release) and checks it.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh
JOBS="${JOBS:-$(nproc)}"

cmake --preset mingw32 >/dev/null
cmake --build --preset mingw32 -j "$JOBS"
bash scripts/check-dll.sh build/mingw32/plugin/Quivlet.dll

# One wine prefix in the build directory, created once, and one wineserver
# kept up for the whole run so that each test program starts quickly.
prefix="$PWD/build/mingw32/wineprefix"
export WINEDEBUG=-all
cmake/wine-run.sh "$prefix"
WINEPREFIX="$prefix" wineserver -p || true  # already up from an earlier run
trap 'WINEPREFIX="$prefix" wineserver -k 2>/dev/null || true' EXIT
# Start wine's background services now, detached from any pipe: started by
# the first test program instead, they would hold its output pipe open.
cmake/wine-run.sh "$prefix" cmd /c exit </dev/null >/dev/null 2>&1

# Every test at MinGW's x87 precision (64 bits), then the validator, the
# render hashes and the environment probe again at 53 bits, the precision a
# Windows program's threads start with: QUIVLET_X87_CONTROL is the x87
# control word the test programs and the tool set before they load a module.
QUIVLET_X87_CONTROL=0x037F ctest --preset mingw32 -j "$JOBS"
QUIVLET_X87_CONTROL=0x027F ctest --preset mingw32 -j "$JOBS" \
  -R '^(Validate/|BrokenFixtures/|RenderHash|FpEnvironmentProbe\.)'

# The thread tests again as many parallel copies, several rounds over: a
# hang or crash that shows only on a loaded machine fails the run here.
bash scripts/stress-wine.sh build/mingw32

# The shipped DLL through the Windows build of the host tool, at both x87
# precisions.
if [ -f build/mingw32/host/quivlet-host.exe ]; then
  for control in 0x027F 0x037F; do
    echo "quivlet-host validate, x87 control word $control"
    QUIVLET_X87_CONTROL=$control cmake/wine-run.sh "$prefix" build/mingw32/host/quivlet-host.exe \
      validate build/mingw32/plugin/Quivlet.dll
  done
fi

# The shipped package: the windows-release build and its ZIP, checked as a
# user gets it (checksum, contents, the DLL's tables, no debug info, the
# version resource as Windows reads it), then the validation suite on the
# DLL unpacked from it.
release_package() {
  cmake --workflow --preset windows-release
  local dir=build/windows-release
  local version zip other
  version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$dir/CMakeCache.txt")"
  zip="$dir/Quivlet-$version-win32.zip"
  other="${version%.*}.$((${version##*.} + 1))"
  WINEPREFIX="$prefix" bash scripts/check-release.sh "$zip"
  rm -rf "$dir/unpacked" && mkdir "$dir/unpacked"
  (cd "$dir/unpacked" && cmake -E tar xf "../$(basename "$zip")")
  if [ -f build/mingw32/host/quivlet-host.exe ]; then
    QUIVLET_X87_CONTROL=0x027F cmake/wine-run.sh "$prefix" build/mingw32/host/quivlet-host.exe \
      validate "$dir/unpacked/Quivlet.dll"
  fi

  # The checks reject what they exist for: the development DLL (debug
  # sections), the release DLL without its resources or with another
  # version, and a ZIP that does not match its checksum.
  local bad="$dir/rejects"
  rm -rf "$bad" && mkdir "$bad"
  i686-w64-mingw32-objcopy --remove-section=.rsrc "$dir/unpacked/Quivlet.dll" "$bad/Quivlet.dll"
  cp "$zip" "$bad/" && echo "tampered" >>"$bad/$(basename "$zip")"
  cp "$zip.sha256" "$bad/"
  expect_rejected "debug sections" check-dll.sh --release "$version" build/mingw32/plugin/Quivlet.dll
  expect_rejected "no version resource" check-dll.sh --release "$version" "$bad/Quivlet.dll"
  expect_rejected "FileVersion is '$version', not '$other'" \
    check-dll.sh --release "$other" "$dir/unpacked/Quivlet.dll"
  expect_rejected "does not match" check-release.sh "$bad/$(basename "$zip")"
}

# expect_rejected REASON SCRIPT ARGS...: SCRIPT (under scripts/) must fail
# and name REASON.
expect_rejected() {
  local reason="$1" script="$2" out
  shift 2
  if out="$(WINEPREFIX="$prefix" bash "scripts/$script" "$@" 2>&1)"; then
    echo "$script $* accepted what it must reject ($reason)"
    return 1
  fi
  if ! grep -qF -- "$reason" <<<"$out"; then
    echo "$out"
    echo "$script $* failed, but not for '$reason'"
    return 1
  fi
  echo "rejected as it must be: $script $* ($reason)"
}

release_package
