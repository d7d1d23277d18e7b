#!/usr/bin/env bash
# Installs every Debian package the project builds, tests and runs with.
# Idempotent: installs only what is missing. Needs root (or sudo).
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git clang-format
  googletest libbenchmark-dev
  # 32-bit Linux build
  g++-multilib libbenchmark-dev:i386
  # 32-bit Windows build, run under wine
  g++-mingw-w64-i686 wine wine32:i386 binutils-mingw-w64-i686
  # command-line host: patches, audio files, FFT, drawing
  libcli11-dev nlohmann-json3-dev libsndfile1-dev libfftw3-dev libcairo2-dev
  # the validator's reference sine is tested against MPFR
  libmpfr-dev
  # fuzzing and leak checks
  clang libclang-rt-14-dev
  # the sine: MPFR as the accuracy tests' reference, SLEEF for the benchmark,
  # sollya and mpmath for scripts/sine-constants.py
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
