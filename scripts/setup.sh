#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Kineta Workshop needs.
# Idempotent: only missing packages are installed, and apt-get update runs at most once.
set -euo pipefail
cd "$(dirname "$0")/.."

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
  clang libclang-rt-14-dev llvm clang-format clang-tidy git
  xvfb xauth xdotool openbox
  golly bc
  emscripten chromium nodejs
  python3-distributed
  graphviz
  python3-ipywidgets python3-nbconvert python3-ipykernel
  lintian desktop-file-utils shared-mime-info xdg-utils libglib2.0-bin man-db
)
# npm comes with some Node.js builds; Debian's own package only where it is missing.
if ! command -v npm >/dev/null 2>&1; then
  packages+=(npm)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg -s "$p" >/dev/null 2>&1 || ! dpkg -s "$p" 2>/dev/null | grep -q '^Status: install ok installed'; then
    missing+=("$p")
  fi
done

# The browser tests drive Debian's Chromium with puppeteer-core (from npm, which never
# downloads a browser of its own), kept in tests/web/node_modules.
install_web_test_modules() {
  if [ ! -f tests/web/node_modules/puppeteer-core/package.json ]; then
    echo "Installing the browser tests' npm modules (tests/web)"
    PUPPETEER_SKIP_DOWNLOAD=1 npm ci --prefix tests/web --no-audit --no-fund --loglevel=error
  fi
}

if [ ${#missing[@]} -eq 0 ]; then
  install_web_test_modules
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
install_web_test_modules
