#!/usr/bin/env bash
# Checks the layout of the C++ lines a change touches against .clang-format; lines nobody
# touched are never judged, so the check passes on a tree where nothing changed.
#
#   bash scripts/format-check.sh            # the change since the automatic base
#   bash scripts/format-check.sh BASE       # the change since commit BASE
#
# The automatic base: on main, the previous commit of main (a merge's first parent, so a
# merged branch is judged as a whole); on any other branch, where it forks from main.
# Uncommitted edits count as part of the change. Prints what clang-format would make of
# the badly laid-out lines and fails when there are any; `git clang-format BASE` applies
# exactly that.
set -euo pipefail
cd "$(dirname "$0")/.."

say() { echo "format-check: $*"; }

if ! git rev-parse --git-dir >/dev/null 2>&1; then
  say "not a git work tree, nothing to check"
  exit 0
fi

# git-clang-format and the clang-format it drives; the versioned names are Debian's.
gcf=""
for candidate in git-clang-format git-clang-format-14; do
  if command -v "$candidate" >/dev/null 2>&1; then gcf=$candidate; break; fi
done
cf=""
for candidate in clang-format clang-format-14; do
  if command -v "$candidate" >/dev/null 2>&1; then cf=$candidate; break; fi
done
if [ -z "$gcf" ] || [ -z "$cf" ]; then
  say "git-clang-format and clang-format are needed (Debian package clang-format; bash scripts/setup.sh installs it)" >&2
  exit 2
fi

branch=$(git symbolic-ref --quiet --short HEAD 2>/dev/null || true)
if [ $# -ge 1 ]; then
  base=$1
  if ! git rev-parse --verify --quiet "$base^{commit}" >/dev/null; then
    say "'$base' is no commit" >&2
    exit 2
  fi
  how="since $base"
elif [ "$branch" = "main" ] || { [ -z "$branch" ] && git rev-parse --verify --quiet main >/dev/null &&
                                 [ "$(git rev-parse HEAD)" = "$(git rev-parse main)" ]; }; then
  if ! base=$(git rev-parse --verify --quiet "HEAD^1"); then
    # A first commit, or a shallow clone that holds only this one.
    say "main has no previous commit here, nothing to compare with"
    exit 0
  fi
  how="since main's previous commit"
else
  main_ref=""
  for ref in main origin/main; do
    if git rev-parse --verify --quiet "$ref" >/dev/null; then main_ref=$ref; break; fi
  done
  if [ -z "$main_ref" ]; then
    say "no branch main to compare with; name a base commit" >&2
    exit 2
  fi
  if ! base=$(git merge-base HEAD "$main_ref"); then
    say "this branch shares no history with $main_ref; name a base commit" >&2
    exit 2
  fi
  how="since this branch left $main_ref"
fi

out=$("$gcf" --binary "$cf" --style file --extensions c,h,cc,cpp,cxx,hh,hpp,hxx --diff "$base" 2>&1) || {
  printf '%s\n' "$out" >&2
  say "git-clang-format failed" >&2
  exit 2
}
# git-clang-format exits 0 either way; a patch in its output is the verdict.
if printf '%s\n' "$out" | grep -q '^diff --git'; then
  printf '%s\n' "$out"
  say "the changed lines above are not laid out as .clang-format says ($how, base $(git rev-parse --short "$base"))." >&2
  say "run: git clang-format $(git rev-parse --short "$base")" >&2
  exit 1
fi
say "changed C++ lines are laid out well ($how, base $(git rev-parse --short "$base"))"
