#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Kineta Workshop needs.
# Idempotent: only missing packages are installed, and apt-get update runs at most once.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libunicorn-dev libseccomp-dev
  libfluidsynth-dev fluid-soundfont-gm libasound2-dev
  timgm6mb-soundfont python3-mido
  zlib1g-dev libpng-dev
  golly
  pybind11-dev python3-dev python3-numpy python3-pytest python3-matplotlib python3-pil
  nasm ffmpeg imagemagick
  clang libclang-rt-14-dev llvm
  xvfb xauth xdotool openbox
  golly bc
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg -s "$p" >/dev/null 2>&1 || ! dpkg -s "$p" 2>/dev/null | grep -q '^Status: install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
  SUDO=()
else
  SUDO=(sudo)
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${SUDO[@]}" apt-get update
"${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
