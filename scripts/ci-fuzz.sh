#!/usr/bin/env bash
# Bounded fuzzing of the host-action target (fuzz preset: clang, libFuzzer,
# ASan + UBSan). Starts from the committed seed corpus, runs FUZZ_WORKERS
# fuzzers side by side for FUZZ_SECONDS each, and fails on any finding; the
# input that broke a check is kept under build/fuzz/fuzzing/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."

FUZZ_SECONDS="${FUZZ_SECONDS:-120}"
FUZZ_WORKERS="${FUZZ_WORKERS:-2}"
JOBS="${JOBS:-$(nproc)}"

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$JOBS"
ctest --preset fuzz -j "$JOBS"

fuzzer=build/fuzz/tests/fuzz/quivlet_fuzz
work=build/fuzz/fuzzing
rm -rf "$work"
mkdir -p "$work/corpus" "$work/artifacts" "$work/logs"
cp tests/fuzz/corpus/* "$work/corpus/"

echo "fuzzing for ${FUZZ_SECONDS}s with ${FUZZ_WORKERS} workers"
pids=()
for worker in $(seq 1 "$FUZZ_WORKERS"); do
  # An input runs at most 64 actions, which fit in 4 KiB; an execution takes
  # well under a millisecond, so 10 s means a hang.
  "$fuzzer" -seed="$worker" -max_total_time="$FUZZ_SECONDS" -timeout=10 -rss_limit_mb=2560 \
    -max_len=4096 -print_final_stats=1 -artifact_prefix="$work/artifacts/" "$work/corpus" \
    >"$work/logs/worker-$worker.log" 2>&1 &
  pids+=("$!")
done
failed=0
for pid in "${pids[@]}"; do wait "$pid" || failed=1; done

for log in "$work"/logs/*.log; do
  echo "--- $log"
  grep -E '^#[0-9]+[[:space:]]+(INITED|DONE)|^stat::(number_of_executed_units|average_exec_per_sec)|^INFO: Loaded 1 modules' "$log" || true
done

shopt -s nullglob
artifacts=("$work"/artifacts/*)
if [ "$failed" -ne 0 ] || [ "${#artifacts[@]}" -gt 0 ]; then
  for log in "$work"/logs/*.log; do
    if grep -qE 'ERROR|check failed|runtime error' "$log"; then
      echo "=== finding in $log"
      grep -E -A40 'check failed|runtime error|ERROR: ' "$log" | head -80
    fi
  done
  echo "fuzzing found a fault; inputs kept:"
  for artifact in "${artifacts[@]}"; do echo "  $artifact"; done
  echo "replay one with: build/default/tests/fuzz/fuzz_replay FILE (QUIVLET_FUZZ_TRACE=1 lists its actions)"
  exit 1
fi
echo "fuzzing found nothing"

# Patch text: a separate bounded run of the patch reader's target, seeded
# with the example patches and the small bad ones in tests/fuzz/patch_corpus/.
# Fails on any finding; the input that broke a check is kept under
# build/fuzz/patch-fuzzing/artifacts/.
PATCH_FUZZ_SECONDS="${PATCH_FUZZ_SECONDS:-60}"
patch_fuzzer=build/fuzz/tests/fuzz/quivlet_patch_fuzz
patch_work=build/fuzz/patch-fuzzing
rm -rf "$patch_work"
mkdir -p "$patch_work/corpus" "$patch_work/artifacts"
cp patches/*.json tests/fuzz/patch_corpus/* "$patch_work/corpus/"
echo "fuzzing patch text for ${PATCH_FUZZ_SECONDS}s"
patch_failed=0
"$patch_fuzzer" -max_total_time="$PATCH_FUZZ_SECONDS" -timeout=30 -rss_limit_mb=2048 \
  -max_len=16384 -dict=tests/fuzz/patch.dict -print_final_stats=1 \
  -artifact_prefix="$patch_work/artifacts/" "$patch_work/corpus" \
  >"$patch_work/fuzz.log" 2>&1 || patch_failed=1
grep -E '^#[0-9]+[[:space:]]+(INITED|DONE)|^stat::' "$patch_work/fuzz.log" || true
shopt -s nullglob
patch_artifacts=("$patch_work"/artifacts/*)
if [ "$patch_failed" -ne 0 ] || [ "${#patch_artifacts[@]}" -gt 0 ]; then
  grep -E -A40 'check failed|runtime error|ERROR: ' "$patch_work/fuzz.log" | head -80 || true
  echo "patch fuzzing found a fault; inputs kept:"
  for artifact in "${patch_artifacts[@]}"; do echo "  $artifact"; done
  echo "replay one with: build/default/tests/fuzz/patch_fuzz_replay FILE"
  exit 1
fi
echo "patch fuzzing found nothing"
