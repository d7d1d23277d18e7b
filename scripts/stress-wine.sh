#!/usr/bin/env bash
# stress-wine.sh [BUILD_DIR]: runs every test program with a test labelled
# "threads" or "processes" (tests that start child processes) in the
# cross-built Windows tests (default build/mingw32) as many parallel copies
# under wine, several rounds over, each copy under a time limit. The copies
# load the machine as a busy CI runner does, which is what makes thread
# start-up, start barriers, child processes and process exit race. Prints one
# line per program: passed, failed (a test failed), hung (over the time
# limit), crashed (any other end); exits 1 if any copy did not pass.
#
# STRESS_COPIES (15), STRESS_ROUNDS (4) and STRESS_TIMEOUT (seconds per copy,
# 60) change the load. The build must exist (cmake --build --preset mingw32).
set -euo pipefail
cd "$(dirname "$0")/.."

build="${1:-build/mingw32}"
copies="${STRESS_COPIES:-15}"
rounds="${STRESS_ROUNDS:-4}"
limit="${STRESS_TIMEOUT:-60}"
prefix="$PWD/$build/wineprefix"
logs="$build/stress"
export WINEDEBUG="${WINEDEBUG:--all}"

# The programs come from the label, through the commands ctest would run.
mapfile -t programs < <(ctest --test-dir "$build" -N -V -L 'threads|processes' |
  grep -o '"[^"]*\.exe"' | tr -d '"' | sort -u)
if [ "${#programs[@]}" -eq 0 ]; then
  echo "stress-wine: no test program labelled threads or processes in $build" >&2
  exit 1
fi

# One wine prefix and one wineserver for every copy, as in the ctest run; a
# server this script starts, it also stops.
cmake/wine-run.sh "$prefix"
if WINEPREFIX="$prefix" wineserver -p 2>/dev/null; then
  trap 'WINEPREFIX="$prefix" wineserver -k 2>/dev/null || true' EXIT
fi
cmake/wine-run.sh "$prefix" cmd /c exit </dev/null >/dev/null 2>&1

# Programs whose every test starts child processes run only the tests that
# exercise that machinery (the runner's own and one suite of isolated
# checks): the suites over every broken build repeat the same path, and take
# minutes per copy under wine.
declare -A filters=(
  [validate_tests]='Runner.*:AllocationWatch.*:SmallStack.*:Validate/BuiltModule.*'
)

status=0
for program in "${programs[@]}"; do
  name="$(basename "$program" .exe)"
  args=()
  if [ -n "${filters[$name]:-}" ]; then args=("--gtest_filter=${filters[$name]}"); fi
  rm -rf "${logs:?}/$name"
  mkdir -p "$logs/$name"
  passed=0 failed=0 hung=0 crashed=0 first=""
  start=$SECONDS
  for round in $(seq "$rounds"); do
    for copy in $(seq "$copies"); do
      log="$logs/$name/$round-$copy.log"
      (
        rc=0
        timeout -k 10 "$limit" cmake/wine-run.sh "$prefix" "$program" "${args[@]}" >"$log" 2>&1 </dev/null || rc=$?
        echo "$rc" >"$log.rc"
      ) &
    done
    wait
    for copy in $(seq "$copies"); do
      log="$logs/$name/$round-$copy.log"
      rc="$(cat "$log.rc")"
      case "$rc" in
        0) passed=$((passed + 1)) ;;
        124 | 137) hung=$((hung + 1)) ;;
        1) if grep -q '^\[  FAILED  \]' "$log"; then failed=$((failed + 1)); else crashed=$((crashed + 1)); fi ;;
        *) crashed=$((crashed + 1)) ;;
      esac
      if [ "$rc" != 0 ] && [ -z "$first" ]; then first="$log (exit $rc)"; fi
    done
  done
  echo "stress-wine: $name: $rounds rounds x $copies copies: $passed passed, $failed failed," \
    "$hung hung, $crashed crashed ($((SECONDS - start)) s)"
  if [ -n "$first" ]; then
    status=1
    echo "  first bad copy: $first" >&2
    tail -n 20 "${first% (exit*}" >&2
  fi
done
exit "$status"
