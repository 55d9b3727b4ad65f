#!/usr/bin/env bash
# Builds the browser page: the core compiled to WebAssembly with Emscripten, into
# BUILD_DIR/site (index.html, the module, the starter library). Any static web server
# serves that folder; scripts/serve-web.sh serves it on localhost.
# usage: scripts/build-web.sh [BUILD_DIR]   (default build-web)
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-build-web}
if [ "${KINETA_SKIP_SETUP:-0}" != 1 ]; then
  bash scripts/setup.sh
fi
# Debian's Emscripten finds its JavaScript tools (acorn) among Debian's Node.js modules.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
jobs=$(nproc 2>/dev/null || echo 2)
emcmake cmake -S web -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$out" -j "$jobs"
echo "The page is in $out/site; bash scripts/serve-web.sh serves it."
