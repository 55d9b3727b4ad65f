#!/usr/bin/env bash
# Opens every dialog of the desktop program at scale 1 and at scale 1.5 under Xvfb with a
# window manager, photographs the screen after each, and checks that the modeless dialogs
# lie on the screen and clear of the window's world. Needs a build (default ./build) with
# the desktop program; writes the pictures to OUT (default /tmp/kineta-dialog-shots).
# Usage: bash scripts/dialog-shots.sh [BUILD_DIR] [OUT]
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:-build}" && pwd)
out=${2:-/tmp/kineta-dialog-shots}

if [ -z "${KINETA_SHOTS_DISPLAY:-}" ]; then
    for tool in xvfb-run xdotool openbox import; do
        command -v "$tool" >/dev/null || { echo "$tool is missing: run bash scripts/setup.sh" >&2; exit 1; }
    done
    [ -x "$build/shell/KINETA" ] || { echo "no $build/shell/KINETA: build first" >&2; exit 1; }
    exec env KINETA_SHOTS_DISPLAY=1 xvfb-run -a -s "-screen 0 1920x1080x24" bash "$0" "$build" "$out"
fi

mkdir -p "$out"
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
# The program's settings and recent files stay in the scratch folder.
export XDG_CONFIG_HOME=$work/config

openbox >/dev/null 2>&1 &
sleep 1

wait_window() { timeout 15 xdotool search --sync --onlyvisible --name "$1" | head -1; }
keys() { xdotool key --delay 60 "$@"; sleep 0.7; }
shot() { import -window root "$out/$1.png"; echo "$out/$1.png"; }
geometry() {  # WINDOW: x y w h
    local X Y WIDTH HEIGHT WINDOW SCREEN
    eval "$(xdotool getwindowgeometry --shell "$1")"
    echo "$X $Y $WIDTH $HEIGHT"
}
problems=0
# A dialog must be on the 1920 x 1080 screen and must not cover the main window's client
# area (the world).
check_clear() {  # SCALE NAME MAIN DIALOG
    read -r mx my mw mh < <(geometry "$3")
    read -r dx dy dw dh < <(geometry "$4")
    if [ "$dx" -lt 0 ] || [ "$dy" -lt 0 ] || [ $((dx + dw)) -gt 1920 ] || [ $((dy + dh)) -gt 1080 ]; then
        echo "scale $1: $2 reaches off the screen ($dx,$dy ${dw}x$dh)"; problems=$((problems + 1))
    fi
    if [ "$dx" -lt $((mx + mw)) ] && [ $((dx + dw)) -gt "$mx" ] && [ "$dy" -lt $((my + mh)) ] && [ $((dy + dh)) -gt "$my" ]; then
        echo "scale $1: $2 covers the world ($dx,$dy ${dw}x$dh over $mx,$my ${mw}x$mh)"; problems=$((problems + 1))
    fi
}

for scale in 1 1.5; do
    tag=${scale/./_}
    QT_SCALE_FACTOR=$scale KINETA_MIDI=none "$build/shell/KINETA" "$build/kineta-library/life.jc" \
        >"$work/kineta-$tag.log" 2>&1 &
    main=$(wait_window "Kineta Workshop$")
    xdotool windowmove --sync "$main" 16 30
    xdotool windowactivate --sync "$main"
    sleep 0.5
    shot "scale$tag-main"

    # The four modeless dialogs, one after another, all left open.
    keys ctrl+d
    dash=$(wait_window "^Dashboard")
    xdotool windowactivate --sync "$main"
    keys ctrl+b
    bp=$(wait_window "^Bit Plane Editor")
    xdotool windowactivate --sync "$main"
    keys alt+o t
    tx=$(wait_window "^Bit Plane Texture")
    xdotool windowactivate --sync "$main"
    keys alt+e r
    ar=$(wait_window "^Algorithmic Rule Specification")
    shot "scale$tag-modeless"
    for d in dash bp tx ar; do
        check_clear "$scale" "$d" "$main" "${!d}"
    done

    # Every zoom with the four open: the window stays on the screen, the dialogs move clear.
    for z in 2 3 4; do
        xdotool windowactivate --sync "$main"
        keys ctrl+$z
        shot "scale$tag-zoom$z"
        read -r mx my mw mh < <(geometry "$main")
        if [ $((my + mh)) -gt 1080 ] || [ $((mx + mw)) -gt 1920 ]; then
            echo "scale $scale: zoom $z makes the window larger than the screen"; problems=$((problems + 1))
        fi
        if [ "$z" = 2 ]; then
            for d in dash bp tx ar; do
                # Out of the world's way; with four open at 1.5 there may be no room for
                # them to stay clear of each other too.
                check_clear "$scale" "$d after zoom $z" "$main" "${!d}"
            done
        fi
    done
    xdotool windowactivate --sync "$main"
    keys ctrl+1

    # The modal dialogs, each photographed and closed.
    modal() {  # NAME TITLE KEYS...
        local name=$1 title=$2; shift 2
        xdotool windowactivate --sync "$main"
        keys "$@"
        local w
        w=$(wait_window "$title")
        shot "scale$tag-$name"
        xdotool windowactivate --sync "$w"
        keys Escape
    }
    modal rulebox "^Set Rule" ctrl+shift+r
    modal patterninfo "^Pattern Info" ctrl+i
    modal stepsize "^Step Size" alt+u z o
    modal fillrandom "^Fill at Random" ctrl+a ctrl+5
    modal drawingstate "^Drawing State" alt+o s
    modal about "^About Kineta" alt+h a
    modal loadpattern "^Pattern File" ctrl+p
    modal loadrule "^Rule File" ctrl+l

    kill "$(jobs -p | tail -1)" 2>/dev/null || true
    sleep 1
done

echo "$problems placement problem(s); pictures in $out"
[ "$problems" -eq 0 ]
