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

step "format"
bash scripts/check-format.sh

run_preset default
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
