#!/usr/bin/env bash
# Builds the libFuzzer harnesses with clang and runs each one over its corpus.
#   scripts/fuzz.sh [SECONDS] [HARNESS...]   (default 30 seconds each, every harness)
# Fails on the first finding; crashing inputs are left in fuzz/findings/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
shift || true
jobs=$(nproc 2>/dev/null || echo 2)
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKINETA_FUZZ=ON -DKINETA_WITH_QT=OFF -DKINETA_BENCH=OFF >/dev/null
harnesses=("$@")
if [ ${#harnesses[@]} -eq 0 ]; then
  for src in fuzz/fuzz_*.cpp; do
    h=$(basename "$src" .cpp)
    harnesses+=("${h#fuzz_}")
  done
fi
targets=()
for h in "${harnesses[@]}"; do targets+=("fuzz_$h"); done
cmake --build build-fuzz -j "$jobs" --target "${targets[@]}"
mkdir -p fuzz/findings
status=0
for h in "${harnesses[@]}"; do
  corpus=fuzz/corpus/$h
  # A harness without its corpus would start from nothing and find little: that is a fault.
  if [ ! -d "$corpus" ] || [ -z "$(ls -A "$corpus")" ]; then
    echo "fuzz_$h: no corpus in $corpus"
    status=1
    continue
  fi
  work=$(mktemp -d)
  echo "== fuzz_$h for ${seconds}s"
  # New inputs go to a scratch copy so the committed corpus stays small.
  cp -r "$corpus"/. "$work"/
  if ! ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
      ./build-fuzz/fuzz/fuzz_"$h" -max_total_time="$seconds" -timeout=1 -rss_limit_mb=2048 \
      -artifact_prefix=fuzz/findings/"$h"- -print_final_stats=1 "$work" 2>&1 | tail -n 25; then
    echo "fuzz_$h found a problem; see fuzz/findings/"
    status=1
  fi
  rm -rf "$work"
done
exit $status
