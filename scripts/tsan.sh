#!/usr/bin/env bash
# ThreadSanitizer over the parts of the program that run threads: the explorer's workers
# (and the batch tool it drives), the own-code watchdog and the isolated processor, the
# soundtrack's timer thread and players, and the player library tunebox. Builds only
# their test programs, without Qt, and runs them; any report fails the run.
#
#   bash scripts/tsan.sh [BUILD_DIR]        # default build-tsan
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${1:-build-tsan}
jobs=${KINETA_JOBS:-$(nproc 2>/dev/null || echo 2)}

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKINETA_TSAN=ON \
  -DKINETA_WITH_QT=OFF -DKINETA_WITH_PYTHON=OFF -DKINETA_BENCH=OFF -DKINETA_WERROR=ON >/dev/null
programs=(test_explore test_evaluator test_sound test_tunebox test_engine test_world)
cmake --build "$build" -j "$jobs" --target "${programs[@]}"

# halt_on_error: the first report ends the program with a failure, so none goes unseen in
# a passing run. The suppressions file says why each entry is there.
export TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1 suppressions=$root/scripts/tsan.supp${TSAN_OPTIONS:+ $TSAN_OPTIONS}"

# Left out here, and why:
# - Explore.AnySplitOfTheWorkGivesTheSameFiles and InterruptedRunsResumeToTheSameFiles take
#   three minutes each under ThreadSanitizer; the shorter runs drive the same workers,
#   shards and resumes.
# - Explore.ListFilesCostWhatTheyHold caps the batch tool's address space at 512 MiB, which
#   the sanitizer's shadow memory alone exceeds; it is about memory, not threads.
# - ExploreLabelled, ExploreLibrary and ExploreCensus class hundreds of rules on one thread
#   (the labelled set, the starter library, the census's top twenty at 5,000 generations):
#   a second each normally, many minutes under ThreadSanitizer, and no thread of theirs to
#   watch.
# The engine's and the world's programs are mostly single-threaded: only their tests of the
# band pool (a generation of a large world split over threads) run here.
declare -A only=(
  [test_engine]="BandPool.*:SizedRoutes.LargeWorldsInBandsForAnyThreadCount:SizedRuns.GliderGoesRoundAnOddTorus"
  [test_world]="SizedWorldTest.BandsGiveTheSameBytesForOneTwoThreeAndEightThreads:SizedWorldTest.HistogramCountsAndBarsFollowTheWorldsSize"
)
declare -A skip=(
  [test_explore]="Explore.AnySplitOfTheWorkGivesTheSameFiles:Explore.InterruptedRunsResumeToTheSameFiles:Explore.ListFilesCostWhatTheyHold:ExploreLabelled.*:ExploreLibrary.*:ExploreCensus.*"
)

failed=()
run() {
  local name=$1 dir=$2
  local filter=${skip[$name]:+-${skip[$name]}}
  filter=${only[$name]:-$filter}
  local log=$build_abs/tsan-$name.log
  local start=$SECONDS
  if (cd "$dir" && "$build_abs/$3" ${filter:+--gtest_filter=$filter} >"$log" 2>&1); then
    echo "tsan: $name passed ($((SECONDS - start)) s)"
  else
    echo "tsan: $name FAILED ($((SECONDS - start)) s); its output:"
    sed 's/^/    /' "$log" | tail -n 200
    return 1
  fi
}
build_abs=$(cd "$build" && pwd)

# Each program runs from its own test folder, as ctest runs it; two at a time keep both
# cores busy.
pids=()
names=()
start_one() {
  run "$@" &
  pids+=($!)
  names+=("$1")
}
start_one test_explore "$build_abs/tests/explore" tests/explore/test_explore
start_one test_evaluator "$build_abs/tests/evaluator" tests/evaluator/test_evaluator
for i in "${!pids[@]}"; do wait "${pids[$i]}" || failed+=("${names[$i]}"); done
pids=()
names=()
start_one test_sound "$build_abs/tests/sound" tests/sound/test_sound
start_one test_tunebox "$build_abs/tests/tunebox" tests/tunebox/test_tunebox
for i in "${!pids[@]}"; do wait "${pids[$i]}" || failed+=("${names[$i]}"); done
pids=()
names=()
start_one test_engine "$build_abs/tests" tests/test_engine
start_one test_world "$build_abs/tests" tests/test_world
for i in "${!pids[@]}"; do wait "${pids[$i]}" || failed+=("${names[$i]}"); done

if [ ${#failed[@]} -ne 0 ]; then
  echo "tsan: failed: ${failed[*]}"
  exit 1
fi
echo "tsan: every threaded part is clean"
