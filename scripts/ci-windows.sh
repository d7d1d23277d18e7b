#!/usr/bin/env bash
# Cross-builds Quivlet.dll and the test programs for 32-bit Windows, checks
# the DLL's export and import tables, and runs the test suite under wine.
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

ctest --preset mingw32 -j "$JOBS"

# The thread tests again as many parallel copies, several rounds over: a
# hang or crash that shows only on a loaded machine fails the run here.
bash scripts/stress-wine.sh build/mingw32

# The shipped DLL through the Windows build of the host tool.
if [ -f build/mingw32/host/quivlet-host.exe ]; then
  cmake/wine-run.sh "$prefix" build/mingw32/host/quivlet-host.exe validate \
    build/mingw32/plugin/Quivlet.dll
fi
