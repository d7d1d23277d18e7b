#!/usr/bin/env bash
# Builds the module and the substitute host (those two targets alone, not
# the tests and benchmarks), shows what the module tells a host about
# itself, then renders the FM bell patch to out/ with its picture.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "${JOBS:-$(nproc)}" --target quivlet quivlet-host

HOST=./build/default/host/quivlet-host
MODULE=build/default/plugin/Quivlet.so
mkdir -p out
"$HOST" info "$MODULE"
echo
"$HOST" render "$MODULE" patches/bell.json -o out/bell.wav --picture out/bell.png
