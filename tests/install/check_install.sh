#!/usr/bin/env bash
# A user's install of a build, into a directory of its own: it holds the
# tool, the module, the patches and the documents where the manual says,
# nothing else, and the installed tool reads the installed module and,
# where it renders (RENDER is ON), renders an installed patch through it.
#
#   check_install.sh SOURCE BUILD BINDIR MODULEDIR PATCHDIR DOCDIR MODULE RENDER
#
# CMAKE names the cmake program (default: the one on the PATH).
set -euo pipefail
source_dir=$1 build=$2 bindir=$3 moduledir=$4 patchdir=$5 docdir=$6 module=$7 render=$8

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
"${CMAKE:-cmake}" --install "$build" --prefix "$prefix" >/dev/null

expected() {
  echo "$bindir/quivlet-host"
  echo "$moduledir/$module"
  for f in "$source_dir"/patches/*.json; do echo "$patchdir/$(basename "$f")"; done
  echo "$docdir/README.md"
  echo "$docdir/LICENSE"
  for f in "$source_dir"/docs/*; do echo "$docdir/docs/$(basename "$f")"; done
}
if ! diff <(expected | sort) <(cd "$prefix" && find . -type f -o -type l | sed 's|^\./||' | sort); then
  echo "the install holds other files than these (< expected, > installed)" >&2
  exit 1
fi

tool="$prefix/$bindir/quivlet-host"
"$tool" info "$prefix/$moduledir/$module" | grep -q '"Frequency"'
if [ "$render" = ON ]; then
  "$tool" render "$prefix/$moduledir/$module" "$prefix/$patchdir/bell.json" -o "$prefix/bell.wav" \
    -d 0.1 >"$prefix/summary.txt"
  grep -q "wrote $prefix/bell.wav: 0.100 s" "$prefix/summary.txt" || {
    cat "$prefix/summary.txt" >&2
    exit 1
  }
fi
echo "install: $(expected | wc -l) files in place; the installed tool runs (render: $render)"
