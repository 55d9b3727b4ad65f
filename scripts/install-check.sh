#!/usr/bin/env bash
# Installs the Debian package with apt-get, uses it as a user would, and removes it again.
# As a user without root rights: the desktop program under Xvfb, opened on an RLE pattern
# through the MIME association (gio open), in its own copy of the starter library, with
# File > Load Rule showing that library; the batch tool; the Python package; the manual
# pages; a plug-in built from the installed header and sample. Then apt-get remove, after
# which nothing of the package may be left on the machine.
# usage: scripts/install-check.sh [PACKAGE.deb]   (default: the newest in dist/)
# Needs root or sudo. Run as root, it makes a temporary user for the user's part and
# removes it afterwards.
set -euo pipefail
cd "$(dirname "$0")/.."
deb=${1:-$(ls -t dist/kineta-workshop_*.deb 2>/dev/null | head -n 1)}
[ -n "$deb" ] && [ -f "$deb" ] || { echo "usage: $0 PACKAGE.deb (none in dist/: run scripts/package.sh)" >&2; exit 2; }
deb=$(readlink -f "$deb")
pkg=$(dpkg-deb -f "$deb" Package)
version=$(dpkg-deb -f "$deb" Version)

if [ "$(id -u)" -eq 0 ]; then SUDO=(); else SUDO=(sudo); fi
fail() { echo "FAIL: $*" >&2; exit 1; }
step() { echo "--- $*"; }

if dpkg-query -W -f='${db:Status-Status}' "$pkg" 2>/dev/null | grep -qx installed; then
  fail "$pkg is installed on this machine already; remove it first (this check installs and removes it)"
fi

work=$(mktemp -d /tmp/kineta-install-check.XXXXXX)
chmod 755 "$work"
user=
made_user=
installed=
pids=()
cleanup() {
  set +e
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  if [ -n "$made_user" ]; then "${SUDO[@]}" userdel "$made_user" 2>/dev/null; fi
  if [ -n "$installed" ]; then "${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 remove -y -q "$pkg" >/dev/null 2>&1; fi
  "${SUDO[@]}" rm -rf "$work"
}
trap cleanup EXIT

# What is on the machine before, to tell afterwards what the package left behind.
snapshot() {
  "${SUDO[@]}" find /usr /etc /opt /var/lib -xdev \
    \( -path /var/lib/dpkg -o -path /var/lib/apt -o -path /var/lib/systemd -o -path /var/lib/ucf \) -prune -o -print 2>/dev/null | sort
}
snapshot >"$work/before.txt"
dpkg-query -W -f='${Package}\n' | sort >"$work/packages-before.txt"

step "apt-get install $(basename "$deb")"
"${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -q --no-install-recommends "$deb" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log"; fail "apt-get install"; }
installed=1
dpkg-query -W -f='${Version}' "$pkg" | grep -qxF "$version" || fail "dpkg does not list $pkg $version"

# The user: the caller when not root, else a temporary one.
home=$work/home
mkdir -p "$home"
if [ "$(id -u)" -eq 0 ]; then
  user=kineta-check-$$
  useradd --no-create-home --home-dir "$home" --shell /bin/sh --user-group "$user"
  made_user=$user
  chown "$user:" "$home"
  as_user=(runuser -u "$user" --)
else
  user=
  as_user=()
fi
# A clean environment, as after a login; XDG_DATA_HOME unset, so the library copy goes to
# ~/.local/share.
mkdir -m 700 "$home/runtime"
[ -z "$user" ] || chown "$user:" "$home/runtime"
as_user+=(env -i HOME="$home" XDG_RUNTIME_DIR="$home/runtime" PATH=/usr/bin:/bin LANG=C.UTF-8 KINETA_MIDI=none)
run() { (cd "$home" && "${as_user[@]}" "$@"); }

step "versions"
for cmd in "kineta-cli --version" "KINETA --version" "kineta --version"; do
  out=$(run $cmd) || fail "$cmd failed"
  [ "${out##* }" = "$version" ] || fail "$cmd says '$out', the package is $version"
done
out=$(run /usr/bin/python3 -c 'import kineta; print(kineta.__version__)') || fail "python3 -c 'import kineta' failed"
[ "$out" = "$version" ] || fail "kineta.__version__ is '$out', the package is $version"

step "kineta-cli --seed 7 --rule 'n(3323)' -n 100"
run kineta-cli --seed 7 --rule 'n(3323)' -n 100 --save-pattern life.jcp || fail "kineta-cli"
[ -s "$home/life.jcp" ] || fail "kineta-cli saved no pattern"

step "python3 -c 'import kineta'"
run python3 -c 'import kineta' || fail "python3 -c 'import kineta'"
# Debian's python3 finds the package where the package put it, and it makes the batch
# tool's world.
run /usr/bin/python3 - <<'EOF' || fail "the installed Python package does not run"
import kineta
assert kineta.__file__.startswith("/usr/lib/python3/dist-packages/kineta/"), kineta.__file__
wb = kineta.Workbench(seed=7)
wb.load_rule("n(3323)")
wb.run(100)
wb.save_pattern("py.jcp")
EOF
cmp -s "$home/life.jcp" "$home/py.jcp" || fail "the Python package and the batch tool make different worlds"

step "man kineta-cli, man kineta, man KINETA"
for page in kineta-cli kineta KINETA; do
  text=$(run man -P cat "$page" 2>/dev/null) || fail "man $page"
  grep -q "$version" <<<"$text" || fail "man $page does not name version $version"
done
grep -q -- "--seed" <<<"$(run man -P cat kineta-cli 2>/dev/null)" || fail "man kineta-cli does not describe --seed"

step "a user evaluator built from the installed header and sample"
examples=/usr/share/doc/$pkg/examples/spinquad
if command -v g++ >/dev/null; then
  run sh -c "cp -r $examples myquad && cd myquad && g++ -std=c++17 -O2 -shared -fPIC -fvisibility=hidden \
      -I/usr/include/kineta spinquad.cpp spinquad_message.cpp -o myquad.jco -ldl" || fail "the sample plug-in does not build"
  run kineta-cli --seed 7 --evaluator myquad/myquad.jco -n 5 --save-pattern mine.jcp || fail "the plug-in built here does not run"
  run kineta-cli --seed 7 --evaluator "/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch)/kineta/spinquad.jco" \
      -n 5 --save-pattern theirs.jcp || fail "the installed plug-in does not run"
  cmp -s "$home/mine.jcp" "$home/theirs.jcp" || fail "the plug-in built from the sample differs from the installed one"
else
  echo "(no g++: skipped)"
fi

step "MIME association"
printf 'x = 320, y = 200, rule = B3/S23\n' >"$home/block.rle"
for _ in $(seq 200); do printf '320o$\n' >>"$home/block.rle"; done
printf '!\n' >>"$home/block.rle"
chmod 644 "$home/block.rle"
type=$(run gio info -a standard::content-type "$home/block.rle" | sed -n 's/^ *standard::content-type: //p')
[ "$type" = application/x-kineta-rle ] || fail "an RLE pattern is of type '$type', not application/x-kineta-rle"
for t in application/x-kineta-rle application/x-kineta-rule application/x-kineta-pattern; do
  app=$(run xdg-mime query default "$t")
  [ "$app" = kineta.desktop ] || fail "xdg-mime gives '$app' for $t, not kineta.desktop"
done

step "KINETA under Xvfb, opened on the pattern through the association"
run sh -c 'Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>display 2>xvfb.log & echo $! >xvfb.pid'
pids+=("$(cat "$home/xvfb.pid")")
for _ in $(seq 100); do [ -s "$home/display" ] && break; sleep 0.1; done
[ -s "$home/display" ] || fail "Xvfb did not start: $(cat "$home/xvfb.log")"
as_user+=(DISPLAY=":$(cat "$home/display")")
timeout 60 "${as_user[@]}" gio open "$home/block.rle" || fail "gio open"
kpid=
for _ in $(seq 100); do
  kpid=$(pgrep -n -x KINETA -u "${user:-$(id -un)}" || true)
  [ -n "$kpid" ] && break
  sleep 0.1
done
[ -n "$kpid" ] || fail "opening the pattern did not start KINETA"
pids+=("$kpid")
wid=$(run timeout 60 xdotool search --sync --onlyvisible --name '^Kineta Workshop$' 2>/dev/null | head -n 1)
[ -n "$wid" ] || fail "no Kineta Workshop window"
own=$home/.local/share/kineta/library
cwd=$(readlink "/proc/$kpid/cwd")
[ "$cwd" = "$own" ] || fail "KINETA runs in '$cwd', not in the user's library $own"
[ -f "$own/life.jc" ] && [ -f "$own/spinquad.jco" ] || fail "the user's copy of the library is incomplete"
tr '\0' '\n' <"/proc/$kpid/cmdline" | grep -qxF "$home/block.rle" || fail "KINETA was not handed the pattern"
# The grey level of the world's part of the window (below the menu bar): mean and deviation.
world_grey() {
  run timeout 30 import -window "$wid" "$1" || return 1
  run convert "$1" -gravity south -crop 300x180+0+10 +repage -colorspace gray \
    -format '%[fx:mean] %[fx:standard_deviation]\n' info:
}
# The pattern fills the world with live cells: one colour, where the start-up world is noise.
shown=
for _ in $(seq 30); do
  read -r mean sd < <(world_grey shot.png) || fail "no screenshot of the window"
  if awk -v m="$mean" -v s="$sd" 'BEGIN { exit !(m > 0.05 && s < 0.01) }'; then shown=1; break; fi
  sleep 0.5
done
[ -n "$shown" ] || fail "the window does not show the pattern (grey mean $mean, deviation $sd)"

# File > Load Rule opens in the library: typing a library file's name there loads it.
run xdotool windowfocus --sync "$wid" key ctrl+l
dlg=$(run timeout 60 xdotool search --sync --onlyvisible --name '^Rule File$' 2>/dev/null | head -n 1)
[ -n "$dlg" ] || fail "File > Load Rule opened no dialog"
run xdotool windowfocus --sync "$dlg" type --delay 20 life.jc
run xdotool key Return
# life.jc brings a block of random cells: the world is no longer one colour.
shown=
for _ in $(seq 30); do
  sleep 0.5
  run xdotool search --onlyvisible --name '^Rule File$' >/dev/null 2>&1 && continue
  read -r mean2 sd2 < <(world_grey shot2.png) || fail "no screenshot of the window"
  if awk -v s="$sd2" 'BEGIN { exit !(s > 0.05) }'; then shown=1; break; fi
done
[ -n "$shown" ] || fail "life.jc was not loaded from the library through File > Load Rule (grey mean ${mean2:-?}, deviation ${sd2:-?})"
if [ -n "${KINETA_CHECK_SHOTS:-}" ]; then cp "$home/shot.png" "$home/shot2.png" "$KINETA_CHECK_SHOTS/"; fi
for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
for p in "${pids[@]}"; do
  for _ in $(seq 50); do kill -0 "$p" 2>/dev/null || break; sleep 0.1; done
done
pids=()

step "apt-get remove $pkg"
"${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 remove -y -q "$pkg" >"$work/remove.log" 2>&1 ||
  { cat "$work/remove.log"; fail "apt-get remove"; }
installed=
status=$(dpkg-query -W -f='${db:Status-Status}' "$pkg" 2>/dev/null || true)
[ -z "$status" ] || [ "$status" = not-installed ] || fail "after removal dpkg still has $pkg as '$status'"
if [ -n "$made_user" ]; then
  userdel "$made_user" || fail "userdel $made_user"
  made_user=
  user=
fi
# The user's own files go with their home; everything else the package or its use made
# must be gone. Packages that the installation brought in as dependencies stay, with
# their files.
"${SUDO[@]}" rm -rf "$home"
snapshot | grep -v "^$work" >"$work/after.txt"
dpkg-query -W -f='${Package}\n' | sort >"$work/packages-after.txt"
new_packages=$(comm -13 "$work/packages-before.txt" "$work/packages-after.txt")
: >"$work/theirs.txt"
for p in $new_packages; do dpkg -L "$p" >>"$work/theirs.txt" 2>/dev/null || true; done
# (The account files' backups are the temporary user's, not the package's.)
left=$(comm -13 "$work/before.txt" "$work/after.txt" | grep -vxFf <(sort -u "$work/theirs.txt") |
  grep -vxE '/etc/(passwd|group|shadow|gshadow|subuid|subgid)-' || true)
# Files that another install on this machine made meanwhile belong to their package.
leftover=
while IFS= read -r f; do
  [ -n "$f" ] || continue
  dpkg -S "$f" >/dev/null 2>&1 && continue
  leftover+="$f"$'\n'
done <<<"$left"
[ -z "$leftover" ] || fail "left behind after apt-get remove:"$'\n'"$leftover"
if grep -rqs 'kineta' /usr/share/applications/mimeinfo.cache; then fail "the desktop database still names kineta"; fi
if ls /usr/share/mime/application/x-kineta-* >/dev/null 2>&1; then fail "the MIME database still has the kineta types"; fi
[ -z "$new_packages" ] || echo "(installed as dependencies and kept: $(echo $new_packages))"
echo "install check passed: $pkg $version installed, used as a user and removed without a trace"
