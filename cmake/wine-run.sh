#!/usr/bin/env bash
# wine-run.sh PREFIX [PROGRAM.exe ARGS...]: runs a Windows program under wine
# in the wine prefix PREFIX, creating the prefix on first use; with no
# program, only creates it. Safe to call from many processes at once
# (ctest -j): creation is serialised by a lock.
set -euo pipefail
prefix="$1"
shift
export WINEPREFIX="$prefix"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
unset DISPLAY WAYLAND_DISPLAY

if [ ! -f "$prefix/.quivlet-ready" ]; then
  mkdir -p "$(dirname "$prefix")"
  (
    flock 9
    if [ ! -f "$prefix/.quivlet-ready" ]; then
      wineboot --init >/dev/null 2>&1
      wineserver -w
      # Drive Z: is the Unix root: module paths are given as Z:/...
      [ -e "$prefix/dosdevices/z:" ] || ln -s / "$prefix/dosdevices/z:"
      touch "$prefix/.quivlet-ready"
    fi
  ) 9>"$prefix.lock"
fi
[ "$#" -gt 0 ] || exit 0
exec wine "$@"
