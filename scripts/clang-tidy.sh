#!/usr/bin/env bash
# clang-tidy with the profile in .clang-tidy over the program's own sources: the core, the
# platform seam, the explorer, the front ends and the two libraries. Tests, benchmarks,
# fuzz harnesses, generated files and other people's headers are not judged. Any finding
# fails the run.
#
#   bash scripts/clang-tidy.sh [BUILD_DIR] [FILE...]     # default build-tidy, every file
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${1:-build-tidy}
shift || true
jobs=${KINETA_JOBS:-$(nproc 2>/dev/null || echo 2)}

tidy=""
for candidate in clang-tidy clang-tidy-14; do
  if command -v "$candidate" >/dev/null 2>&1; then tidy=$candidate; break; fi
done
if [ -z "$tidy" ]; then
  echo "clang-tidy: not found (Debian package clang-tidy; bash scripts/setup.sh installs it)" >&2
  exit 2
fi

# Configuring is enough: compile_commands.json is all clang-tidy needs, and no source of
# ours includes a generated file.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
  -DKINETA_BENCH=OFF >/dev/null

own='engine|rules|world|display|sound|interop|platform|explore|cli|shell|python|tunebox|plugins'
if [ $# -gt 0 ]; then
  files=("$@")
else
  mapfile -t files < <(python3 - "$build/compile_commands.json" "$root" "$own" <<'EOF'
import json, re, sys
db, root, own = sys.argv[1], sys.argv[2], sys.argv[3]
keep = re.compile('^' + re.escape(root) + '/(' + own + ')/')
print('\n'.join(sorted({e['file'] for e in json.load(open(db)) if keep.match(e['file'])})))
EOF
  )
fi
echo "clang-tidy: ${#files[@]} files, $jobs at a time"

log=$(mktemp)
errlog=$(mktemp)
trap 'rm -f "$log" "$errlog"' EXIT
# Headers are judged where they are included, so a finding in one can come from several
# files; each is shown once. clang-tidy's status is not the verdict (it is 1 for a
# finding and for a file it could not read alike): its output is.
printf '%s\n' "${files[@]}" |
  xargs -P "$jobs" -n 1 "$tidy" -p "$build" --quiet --header-filter="^$root/($own)/[^/]+\.h$" \
    >"$log" 2>"$errlog" || true
if grep -qE 'Stack dump|PLEASE submit a bug report|Error while processing|Error reading configuration' "$errlog"; then
  grep -E 'Stack dump|PLEASE submit|Error while processing|Error reading configuration|Program arguments' "$errlog" >&2
  printf '%s\n' "$(grep -E ': error: ' "$log" | sed "s#^$root/##" | sort -u)" >&2
  echo "clang-tidy: could not check every file (see above)" >&2
  exit 2
fi
findings=$(grep -E '^[^ ].*:[0-9]+:[0-9]+: (warning|error): ' "$log" | sed "s#^$root/##" | sort -u || true)
if [ -n "$findings" ]; then
  printf '%s\n' "$findings"
  echo "clang-tidy: $(printf '%s\n' "$findings" | wc -l) finding(s); fix each, or keep it with NOLINT(check) and the reason" >&2
  exit 1
fi
echo "clang-tidy: no findings"
