#!/usr/bin/env bash
# Installs what is needed, builds the program and starts the desktop program KINETA.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"
# The starter library is the working directory, where the file dialogs open.
cd build/kineta-library
exec ../shell/KINETA "$@"
