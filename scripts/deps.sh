#!/usr/bin/env bash
# Installs every Debian package the project builds, tests and runs with.
# Idempotent: installs only what is missing. Needs root (or sudo). Does
# nothing when QUIVLET_DEPS_INSTALLED=1, which scripts/test-all.sh sets for
# the scripts it runs after installing them once.
set -euo pipefail
[ "${QUIVLET_DEPS_INSTALLED:-}" = 1 ] && exit 0

PACKAGES=(
  build-essential cmake ninja-build pkg-config git clang-format
  # GoogleTest: the prebuilt library for native builds, the sources for the
  # others (sanitizers, 32-bit, Windows)
  googletest libgtest-dev libbenchmark-dev
  # 32-bit Linux build
  g++-multilib libbenchmark-dev:i386
  # 32-bit Windows build, run under wine
  g++-mingw-w64-i686 wine wine32:i386 binutils-mingw-w64-i686
  # command-line host: patches, audio files, FFT, drawing, MIDI files (and
  # mido, with Debian's python3, for scripts/write-epiano-midi.py)
  libcli11-dev nlohmann-json3-dev libsndfile1-dev libfftw3-dev libcairo2-dev libportsmf-dev
  python3-mido
  # fuzzing and leak checks
  clang libclang-rt-14-dev
  # the sine: MPFR as the reference of the module's and the validator's sine
  # in the accuracy tests, SLEEF for the benchmark, sollya and mpmath for
  # scripts/sine-constants.py
  libmpfr-dev libsleef-dev sollya python3-mpmath
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
  NEED_UPDATE=1
fi

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ "${#missing[@]}" -gt 0 ] || [ -n "${NEED_UPDATE:-}" ]; then
  $SUDO apt-get update -qq
fi
if [ "${#missing[@]}" -gt 0 ]; then
  echo "installing: ${missing[*]}"
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
