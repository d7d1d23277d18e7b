#!/usr/bin/env bash
# Builds every configuration and runs every test suite. Exits non-zero on
# the first failure.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh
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

# A user's build: no preset, the default compiler, QUIVLET_WERROR off as
# its default. Built from clean, so that every file is compiled and any
# compiler warning shows in the log, which fails the step.
plain_release() {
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

step "format"
bash scripts/check-format.sh
step "layers"
python3 scripts/layers.py
step "generated tables of ln and pow"
python3 scripts/ln-pow-constants.py --check

run_preset default
plain_release
run_preset linux32
run_preset asan

# Threading tests under ThreadSanitizer, the Windows DLL under wine, a
# bounded fuzzing run, then the validator on the Linux module.
run_preset tsan -L threads
step "windows" && bash scripts/ci-windows.sh
step "fuzz" && bash scripts/ci-fuzz.sh
step "validate: default"; ./build/default/host/quivlet-host validate build/default/plugin/Quivlet.so

echo
echo "all test suites passed"
