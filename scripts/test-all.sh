#!/usr/bin/env bash
# Builds and tests the named configurations, in the order given; with no
# name, every one of them, in the order listed below. Installs the Debian
# packages first (once), and stops at the first failure.
#
#   bash scripts/test-all.sh                  everything (what CI runs)
#   bash scripts/test-all.sh default linux32  two configurations
#   bash scripts/test-all.sh --list           the names, with what each runs
set -euo pipefail
cd "$(dirname "$0")/.."

# name|what it runs; the order of a full run.
CONFIGS=(
  "checks|format, include layers, generated constants and the example MIDI file up to date"
  "default|Linux x86-64 preset: build, tests, validator on the module"
  "release|plain Release build without a preset: no compiler warning, tests"
  "linux32|Linux i686 preset: build, tests"
  "asan|ASan + UBSan preset: build, tests"
  "tsan|ThreadSanitizer preset: build, threading tests"
  "windows|MinGW DLL, tests and stress under wine, release package (ci-windows.sh)"
  "fuzz|fuzz preset: corpus replays, bounded fuzzing (ci-fuzz.sh)"
)

usage() {
  echo "usage: bash scripts/test-all.sh [--list] [configuration...]"
  echo "configurations (default: all, in this order):"
  local entry
  for entry in "${CONFIGS[@]}"; do printf '  %-8s %s\n' "${entry%%|*}" "${entry#*|}"; done
}

known() {
  local entry
  for entry in "${CONFIGS[@]}"; do [ "${entry%%|*}" = "$1" ] && return 0; done
  return 1
}

selected=()
for arg in "$@"; do
  case "$arg" in
    -h | --help | --list) usage; exit 0 ;;
    *) known "$arg" || { echo "unknown configuration '$arg'"; usage; exit 2; } >&2
       selected+=("$arg") ;;
  esac
done
if [ "${#selected[@]}" -eq 0 ]; then
  for entry in "${CONFIGS[@]}"; do selected+=("${entry%%|*}"); done
fi

bash scripts/deps.sh
# The scripts called below install them too when run on their own.
export QUIVLET_DEPS_INSTALLED=1
JOBS="${JOBS:-$(nproc)}"

step() { echo; echo "==== $* ===="; }

run_preset() {
  local preset="$1"
  shift
  step "configure + build: $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$JOBS"
  step "test: $preset"
  ctest --preset "$preset" -j "$JOBS" "$@"
}

config_checks() {
  step "format"
  bash scripts/check-format.sh
  step "layers"
  python3 scripts/layers.py
  step "sine constants"
  python3 scripts/sine-constants.py --check
  step "generated tables of ln and pow"
  python3 scripts/ln-pow-constants.py --check
  step "the example MIDI file"
  scripts/write-epiano-midi.py --check
}

config_default() {
  run_preset default
  step "validate: default"
  ./build/default/host/quivlet-host validate build/default/plugin/Quivlet.so
}

# A user's build: no preset, the default compiler, QUIVLET_WERROR off as
# its default. Built from clean, so that every file is compiled and any
# compiler warning shows in the log, which fails the step.
config_release() {
  local dir=build/plain-release
  step "configure + build: plain Release (no preset)"
  cmake -B "$dir" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$dir" -j "$JOBS" --clean-first 2>&1 | tee "$dir/build.log"
  if grep -n "warning:" "$dir/build.log"; then
    echo "the plain Release build has compiler warnings"
    return 1
  fi
  step "test: plain Release"
  ctest --test-dir "$dir" -j "$JOBS" --no-tests=error --output-on-failure
  "$dir/host/quivlet-host" info "$dir/plugin/Quivlet.so"
}

config_linux32() { run_preset linux32; }
config_asan() { run_preset asan; }
config_tsan() { run_preset tsan -L threads; }
config_windows() { step "windows"; bash scripts/ci-windows.sh; }
config_fuzz() { step "fuzz"; bash scripts/ci-fuzz.sh; }

for name in "${selected[@]}"; do "config_$name"; done

echo
echo "passed: ${selected[*]}"
