#!/usr/bin/env bash
# Installs the build into a temporary prefix with `cmake --install` and uses it from there:
# the installed batch tool runs library files (a plug-in through the library's link, an
# own-code module), the Python package imports and runs from the prefix, the desktop entry
# points at the installed wrapper with the files to open, and the wrapper starts the program
# in the installed library folder.
# Usage: install_test.sh BUILD_DIR
set -euo pipefail
build=$1
prefix=$(mktemp -d)
pid=
cleanup() {
    if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; fi
    rm -rf "$prefix"
}
trap cleanup EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >"$prefix/install.log" || { cat "$prefix/install.log"; fail "cmake --install"; }

lib=$prefix/share/kineta/library
for f in bin/kineta-cli share/mime/packages/kineta.xml share/man/man1/kineta-cli.1.gz \
         share/kineta/library/README.md share/kineta/library/life.jc share/kineta/library/wires.jcc \
         share/kineta/library/circuit.jcp share/kineta/library/soundtrack.mid share/kineta/library/spinquad.jco; do
    [ -e "$prefix/$f" ] || fail "$f is not installed"
done
# The program's own libraries in their private folder (lib/ or lib/<multiarch>/).
compgen -G "$prefix/lib/kineta/libtunebox.so" >/dev/null || compgen -G "$prefix/lib/*/kineta/libtunebox.so" >/dev/null ||
    fail "libtunebox.so is not in the private library folder"
n=$(ls "$lib"/*.jc | wc -l)
[ "$n" -ge 30 ] || fail "only $n rule files installed"

# The installed tool, away from the build tree: its libraries come from the prefix.
cli=$prefix/bin/kineta-cli
if ldd "$cli" | grep -q "$build"; then fail "kineta-cli still uses libraries of the build tree"; fi
cd "$prefix"
"$cli" --seed 3 --rule "$lib/life.jc" -n 10 --save-pattern "$prefix/life.jcp" --screenshot "$prefix/life.png"
[ -s "$prefix/life.png" ] || fail "no screenshot"
"$cli" info "$prefix/life.jcp" --json | grep -q '"kind": "pattern"' || fail "the saved pattern is not a pattern"
# spinquad.jc names the plug-in beside it: the link into lib/kineta must resolve.
"$cli" --allow-native-evaluators --rule "$lib/spinquad.jc" -n 4 || fail "spinquad.jc does not run from the install"
"$cli" --rule "$lib/sand.jc" -n 10 || fail "sand.jc does not run from the install"
# A rule that names its pattern and palette finds them beside itself.
"$cli" --rule "$lib/electrons.jc" -n 10 || fail "electrons.jc does not find its pattern and palette"

python3 - "$prefix" <<'EOF' || fail "an installed XML file is not well formed"
import sys, xml.etree.ElementTree as ET
prefix = sys.argv[1]
mime = ET.parse(prefix + "/share/mime/packages/kineta.xml").getroot()
ns = "{http://www.freedesktop.org/standards/shared-mime-info}"
globs = {g.get("pattern") for g in mime.iter(ns + "glob")}
missing = {"*.jc", "*.jcp", "*.jcc", "*.jco", "*.jch"} - globs
if missing:
    sys.exit("MIME types missing for " + ", ".join(sorted(missing)))
EOF
if command -v groff >/dev/null; then
    for m in kineta-cli kineta; do
        [ -e "$prefix/share/man/man1/$m.1.gz" ] || continue
        warnings=$(zcat "$prefix/share/man/man1/$m.1.gz" | groff -man -ww -z 2>&1)
        [ -z "$warnings" ] || fail "the manual page $m.1 has errors: $warnings"
    done
fi
# Every command of --help is in the manual page (whose source writes - as \-).
page=$(zcat "$prefix/share/man/man1/kineta-cli.1.gz" | sed 's/\\-/-/g')
for opt in $("$cli" --help | grep -o -- '--[a-z][a-z-]*' | sort -u); do
    grep -qF -- "$opt" <<<"$page" || fail "the manual page lacks $opt"
done

# The Python package, when it was built: in the prefix's Python package folder, imported from
# there by Debian's Python, and giving the world the installed tool gives.
pkg=$(ls -d "$prefix"/lib/python3*/dist-packages/kineta 2>/dev/null || true)
if [ -n "$pkg" ]; then
    for f in __init__.py __init__.pyi animation.py _errors.py py.typed; do
        [ -e "$pkg/$f" ] || fail "kineta/$f is not installed"
    done
    ls "$pkg"/_kineta*.so >/dev/null 2>&1 || fail "the compiled kineta module is not installed"
    "$cli" --seed 3 --rule "$lib/life.jc" -n 10 --save-pattern "$prefix/cli.jcp"
    (cd / && PYTHONPATH=$(dirname "$pkg") /usr/bin/python3 - "$prefix" "$lib" "$build" <<'EOF'
import sys
prefix, lib, build = sys.argv[1:]
import kineta
if not kineta.__file__.startswith(prefix) or build in kineta.__file__:
    sys.exit("kineta imported from " + kineta.__file__)
wb = kineta.Workbench(seed=3)
wb.load_rule(lib + "/life.jc")
wb.run(10)
wb.save_pattern(prefix + "/py.jcp")
EOF
    ) || fail "the installed Python package does not run"
    cmp -s "$prefix/cli.jcp" "$prefix/py.jcp" || fail "the installed package and tool make different worlds"
fi

# The desktop program, when it was built.
if [ -e "$prefix/bin/KINETA" ]; then
    desktop=$prefix/share/applications/kineta.desktop
    [ -e "$desktop" ] || fail "no desktop entry"
    [ -e "$prefix/share/icons/hicolor/scalable/apps/kineta.svg" ] || fail "no icon"
    [ -e "$prefix/share/man/man1/kineta.1.gz" ] && [ -L "$prefix/share/man/man1/KINETA.1.gz" ] ||
        fail "no manual page for kineta and KINETA"
    exec_line=$(sed -n 's/^Exec=//p' "$desktop")
    # A file manager hands the files to open in place of %F.
    [ "$exec_line" = "$prefix/bin/kineta %F" ] || fail "the desktop entry runs '$exec_line'"
    exec_line=${exec_line% %F}
    [ -x "$exec_line" ] || fail "$exec_line is not executable"
    mimes=$(sed -n 's/^MimeType=//p' "$desktop")
    for t in rule pattern palette evaluator; do
        grep -qF "application/x-kineta-$t;" <<<"$mimes" || fail "the desktop entry does not open application/x-kineta-$t"
    done
    # Started as the desktop entry starts it, with a file named relative to where it was
    # started; no MIDI output, since the test is about where the program starts.
    cd "$prefix"
    QT_QPA_PLATFORM=offscreen KINETA_MIDI=none "$exec_line" life.jcp >"$prefix/kineta.log" 2>&1 &
    pid=$!
    exe=
    for _ in $(seq 50); do
        exe=$(readlink "/proc/$pid/exe" 2>/dev/null || true)
        [ "$exe" = "$prefix/bin/KINETA" ] && break
        sleep 0.1
    done
    [ "$exe" = "$prefix/bin/KINETA" ] || { cat "$prefix/kineta.log"; fail "the wrapper did not start KINETA"; }
    sleep 1
    kill -0 "$pid" 2>/dev/null || { cat "$prefix/kineta.log"; fail "KINETA ended at start-up"; }
    cwd=$(readlink "/proc/$pid/cwd")
    [ "$cwd" = "$lib" ] || fail "KINETA runs in '$cwd', not in the library"
    args=$(tr '\0' '\n' <"/proc/$pid/cmdline" | tail -n +2)
    [ "$args" = "$prefix/life.jcp" ] || fail "the wrapper hands KINETA '$args', not the file's full name"
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    pid=

    # A user who cannot write to the installed library gets a copy of their own to work in.
    if [ "$(id -u)" -eq 0 ] && command -v setpriv >/dev/null; then
        chmod 755 "$prefix"
        home=$prefix/home
        mkdir -p "$home" && chown nobody "$home"
        QT_QPA_PLATFORM=offscreen KINETA_MIDI=none HOME=$home XDG_DATA_HOME= \
            setpriv --reuid=nobody --regid=nogroup --clear-groups "$exec_line" >"$home/kineta.log" 2>&1 &
        pid=$!
        own=$home/.local/share/kineta/library
        for _ in $(seq 50); do
            [ "$(readlink "/proc/$pid/exe" 2>/dev/null || true)" = "$prefix/bin/KINETA" ] && break
            sleep 0.1
        done
        sleep 1
        cwd=$(readlink "/proc/$pid/cwd" 2>/dev/null || true)
        [ "$cwd" = "$own" ] || { cat "$home/kineta.log"; fail "a user without write access runs in '$cwd', not in '$own'"; }
        [ -f "$own/life.jc" ] && [ -f "$own/spinquad.jco" ] || fail "the user's copy of the library is incomplete"
        [ ! -L "$own/spinquad.jco" ] || fail "the user's copy keeps a link instead of the plug-in"
    fi
fi
echo "installed into a temporary prefix and used from there"
