#!/usr/bin/env bash
# scripts/format-check.sh in throw-away repositories: it judges only the lines a change
# touched, against the right base (main's previous commit on main, the fork point on a
# branch, or the commit named), passes when nothing changed and fails on a badly laid-out
# changed line, committed or not.
#   format_check_test.sh SOURCE_DIR
set -uo pipefail
src=${1:?source folder}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export GIT_AUTHOR_NAME=test GIT_AUTHOR_EMAIL=test@example.invalid
export GIT_COMMITTER_NAME=test GIT_COMMITTER_EMAIL=test@example.invalid
export GIT_CONFIG_GLOBAL=/dev/null GIT_CONFIG_NOSYSTEM=1

failures=0
n=0

# A repository with the script, the style and one source file whose old lines are badly
# laid out on purpose: untouched, they must never be judged.
new_repo() {
  repo=$work/r$((++n))
  mkdir -p "$repo/scripts"
  cp "$src/scripts/format-check.sh" "$repo/scripts/"
  cp "$src/.clang-format" "$repo/"
  cd "$repo"
  git init -q -b main
  printf 'int  old( int x ){return x;}\n' > old.cpp
  git add -A && git commit -q -m start
}

# Well laid out under the house style: brace of a function on its own line, four spaces
# (two statements, so that the body does not belong on the function's one line).
good() { printf '\nint %s(int x)\n{\n    int y = x + 1;\n    return y * 2;\n}\n' "$1" >> "$2"; }
# Bad under any sensible style.
bad() { printf '\nint  %s( int x ){return x+1 ;}\n' "$1" >> "$2"; }

# expect CASE STATUS [ARGS...]: runs the script in the current repository.
expect() {
  local what=$1 want=$2
  shift 2
  local out rc
  out=$(bash scripts/format-check.sh "$@" 2>&1)
  rc=$?
  if [ "$rc" -ne "$want" ]; then
    echo "FAIL: $what: exit $rc, expected $want"
    printf '%s\n' "$out" | sed 's/^/    /'
    failures=$((failures + 1))
  else
    echo "ok: $what (exit $rc)"
  fi
  last_out=$out
}

# --- on main -------------------------------------------------------------------------
new_repo
expect "main with a single commit: nothing to compare with" 0

good added new.cpp; git add -A; git commit -q -m good
expect "main, the last commit adds good lines beside old bad ones" 0

bad worse new.cpp; git add -A; git commit -q -m bad
expect "main, the last commit adds a bad line" 1
if ! printf '%s\n' "$last_out" | grep -q 'new.cpp'; then
  echo "FAIL: the verdict does not name the file"; failures=$((failures + 1))
fi
if printf '%s\n' "$last_out" | grep -q 'old.cpp'; then
  echo "FAIL: untouched old lines were judged"; failures=$((failures + 1))
fi

good later new.cpp; git add -A; git commit -q -m later
expect "main, the bad commit is no longer the last one" 0
expect "main, an explicit base before the bad commit" 1 HEAD~2
expect "an explicit base that is no commit" 2 no-such-commit

printf 'int  f( ){return 0;}\n' > notes.txt
git add -A; git commit -q -m text
expect "main, only a file that is not C++ changed" 0

# A merge: judged against its first parent, the branch as a whole.
new_repo
git checkout -q -b topic
bad fromtopic topic.cpp; git add -A; git commit -q -m "topic bad"
good fixlater topic.cpp; git add -A; git commit -q -m "topic good"
git checkout -q main
good onmain main.cpp; git add -A; git commit -q -m "main moves on"
git merge -q --no-ff -m merge topic
expect "main, a merge whose branch brought a bad line" 1

# --- on a branch ---------------------------------------------------------------------
new_repo
git checkout -q -b feature
expect "a branch with no commits of its own" 0
good feat feature.cpp; git add -A; git commit -q -m "feature good"
expect "a branch whose commits are laid out well" 0
# main moves on with a bad line of its own and tidies the old one: neither is the
# branch's change (against main's tip the branch's old line would look changed).
git checkout -q main
bad mainbad main.cpp
printf 'int old(int x) { return x; }\n' > old.cpp
git add -A; git commit -q -m "main moves on"
git checkout -q feature
expect "a branch, main later took a bad line" 0
bad feat2 feature.cpp
expect "a branch with a bad line not yet committed" 1
git add -A
expect "a branch with a bad line staged" 1
git commit -q -m "feature bad"
expect "a branch with a bad line committed" 1
git checkout -q --detach
expect "a detached head away from main is judged as a branch" 1

echo "$failures failure(s)"
[ "$failures" -eq 0 ]
