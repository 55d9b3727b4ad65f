#!/usr/bin/env bash
# Draws the build's targets and what each links (cmake --graphviz, rendered by Graphviz's dot)
# into docs/targets.svg: the core's layers, the front ends and the libraries they share. Tests,
# benchmarks, fuzz harnesses and outside libraries are left out of the picture.
# usage: scripts/draw-targets.sh [BUILD_DIR]   (default build; configured if it is not yet)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -G Ninja >/dev/null
fi
cat > "$build/CMakeGraphVizOptions.cmake" <<'OPTIONS'
set(GRAPHVIZ_GRAPH_NAME "Kineta Workshop targets")
set(GRAPHVIZ_EXTERNAL_LIBS FALSE)
set(GRAPHVIZ_GENERATE_PER_TARGET FALSE)
set(GRAPHVIZ_GENERATE_DEPENDERS FALSE)
set(GRAPHVIZ_IGNORE_TARGETS "^test_" "^bench_" "^fuzz_" "^replay_" "^layercheck_" "^kineta-paintbench$"
    "^kineta-screenshot$" "^evaltest_")
OPTIONS
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cmake "$build" --graphviz="$dir/targets.dot" >/dev/null
# Each target above what it links: the engine ends at the bottom, as the architecture draws it.
dot -Gfontname=sans -Nfontname=sans -Tsvg "$dir/targets.dot" -o docs/targets.svg
echo "docs/targets.svg"
