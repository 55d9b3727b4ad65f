#!/usr/bin/env bash
# Takes the pictures of the user guide (docs/images): the real program under Xvfb with a
# window manager, driven from the keyboard by xdotool and photographed with ImageMagick's
# import; pictures of the world types and a population log plot from the batch tool and
# scripts/plotlog.py. Needs a build (default ./build) with the desktop program.
# Usage: bash scripts/screenshots.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=$(cd "${1:-build}" && pwd)
out=$root/docs/images

if [ -z "${KINETA_SHOTS_DISPLAY:-}" ]; then
    for tool in xvfb-run xdotool openbox import montage; do
        command -v "$tool" >/dev/null || { echo "$tool is missing: run bash scripts/setup.sh" >&2; exit 1; }
    done
    [ -x "$build/shell/KINETA" ] || { echo "no $build/shell/KINETA: build first" >&2; exit 1; }
    cmake --build "$build" --target library_stage kineta-cli >/dev/null
    exec env KINETA_SHOTS_DISPLAY=1 xvfb-run -a -s "-screen 0 1024x768x24" bash "$0" "$build"
fi

mkdir -p "$out"
work=$(mktemp -d)
# The pictures show the library where a checkout's build keeps it: .../build/kineta-library.
lib=$work/kineta/build/kineta-library
mkdir -p "$lib"
cp -RL "$build/kineta-library/." "$lib/"
cli=$build/cli/kineta-cli
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT

# --- the desktop program ------------------------------------------------------------------

openbox >/dev/null 2>&1 &
sleep 1

wait_window() {  # NAME: the id of the first visible window whose title matches
    timeout 15 xdotool search --sync --onlyvisible --name "$1" | head -1
}
keys() { xdotool key --delay 60 "$@"; sleep 0.6; }
# A picture of the screen, cut to the given windows with their frames and a margin; an
# extra width in pixels (for menus that open to the right) may come first as +N. Under
# openbox the position xdotool reports lies one title bar below the window's top.
shot() {
    local name=$1; shift
    local extra=0
    case "${1:-}" in +*) extra=${1#+}; shift ;; esac
    local x0=100000 y0=100000 x1=0 y1=0 X Y WIDTH HEIGHT WINDOW SCREEN
    for w in "$@"; do
        eval "$(xdotool getwindowgeometry --shell "$w")"
        x0=$(( X - 10 < x0 ? X - 10 : x0 )); y0=$(( Y - 46 < y0 ? Y - 46 : y0 ))
        x1=$(( X + WIDTH + 10 > x1 ? X + WIDTH + 10 : x1 )); y1=$(( Y + HEIGHT - 10 > y1 ? Y + HEIGHT - 10 : y1 ))
    done
    x1=$(( x1 + extra ))
    x0=$(( x0 < 0 ? 0 : x0 )); y0=$(( y0 < 0 ? 0 : y0 ))
    x1=$(( x1 > 1024 ? 1024 : x1 )); y1=$(( y1 > 768 ? 768 : y1 ))
    import -window root -crop "$((x1 - x0))x$((y1 - y0))+$x0+$y0" +repage "$out/$name.png"
    echo "docs/images/$name.png"
}

cd "$lib"
# The soundtrack goes to a WAV file: Xvfb has no sound card, and a MIDI output must exist
# for the soundtrack commands to be offered.
KINETA_MIDI="wav:$work/soundtrack.wav" "$build/shell/KINETA" >"$work/kineta.log" 2>&1 &
main=$(wait_window "Kineta Workshop$")
xdotool windowmove --sync "$main" 16 30
xdotool windowactivate --sync "$main"
keys ctrl+2

load_rule() {  # FILE, through File > Load Rule and its dialog
    keys ctrl+l
    wait_window "^Rule File" >/dev/null
    xdotool type --delay 15 "$1"
    keys Return
    sleep 0.5
    # Drawn cells are thrown away without being saved: the program asks first.
    if xdotool search --onlyvisible --name "^Unsaved Drawing$" >/dev/null; then
        keys alt+y
    fi
}
run_for() { keys Return; sleep "$1"; keys Return; }

# The Load Rule dialog opens in the library.
keys ctrl+l
dlg=$(wait_window "^Rule File")
xdotool windowmove --sync "$dlg" 16 30
sleep 0.5
shot load-rule "$dlg"
keys Escape

# The world running under an experiment, with the dashboard beside it.
load_rule rock-paper-scissors.jc
keys ctrl+d
dash=$(wait_window "^Dashboard")
xdotool windowactivate --sync "$main"
run_for 4
shot main "$main" "$dash"

# The World menu, on a one-dimensional world.
load_rule rule110.jc
run_for 1
keys alt+o w o
sleep 0.5
shot world-menu +60 "$main"
keys Escape Escape Escape

# The dialogs beside the world at 1:1. First the bit plane editor, beside a world with
# history in plane 1.
xdotool windowactivate --sync "$dash"
keys alt+F4
xdotool windowactivate --sync "$main"
keys ctrl+1
load_rule life-history.jc
run_for 2
keys ctrl+b
bp=$(wait_window "^Bit Plane Editor")
shot bitplane "$main" "$bp"
xdotool windowactivate --sync "$bp"
keys alt+F4

# The texture dialog on the experiment whose rule reads a texture.
xdotool windowactivate --sync "$main"
load_rule bands.jc
run_for 2
keys alt+o t
tx=$(wait_window "^Bit Plane Texture")
shot texture "$main" "$tx"
xdotool windowactivate --sync "$tx"
keys alt+F4

# The Algorithmic Rule dialog.
xdotool windowactivate --sync "$main"
keys alt+e r
ar=$(wait_window "^Algorithmic Rule Specification")
shot algorithmic "$main" "$ar"
xdotool windowactivate --sync "$ar"
keys alt+F4

# The histogram of a world of many temperatures, at 2:1 again.
xdotool windowactivate --sync "$main"
keys ctrl+2
load_rule heat.jc
run_for 3
keys ctrl+h
sleep 0.5
shot histogram "$main"
keys ctrl+h

# A population log opened from the File menu, and its options.
keys alt+f l
wait_window "^Population Log File" >/dev/null
xdotool type --delay 15 "$work/heat.jch"
keys Return
keys ctrl+1
keys alt+o p
pl=$(wait_window "^Population Log$")
xdotool windowmove --sync "$pl" 380 30
sleep 0.5
shot poplog "$main" "$pl"
keys Escape

# The Speed menu, while Life runs at 30 generations per second (four steps slower than
# full speed).
xdotool windowactivate --sync "$main"
keys ctrl+2
load_rule life.jc
keys minus minus minus minus
keys Return
sleep 2
# Alt+R is Random Rule; the Run menu's letter is U.
keys alt+u
keys p
shot speed-menu +200 "$main"
keys Escape Escape Escape
keys Return
keys plus plus plus plus

# Cells drawn with the mouse on an empty world, and the drawing state.
keys ctrl+2
"$cli" --planes clear 0-7 --save-pattern "$work/empty.jcp"
keys ctrl+p
wait_window "^Pattern File" >/dev/null
xdotool type --delay 15 "$work/empty.jcp"
keys Return
# The pauses keep the pointer's moves apart, as a hand's are.
xdotool mousemove --window "$main" 80 140 mousedown 1 sleep 0.1 mousemove --window "$main" 560 380 sleep 0.1 mouseup 1
xdotool mousemove --window "$main" 80 380 mousedown 1 sleep 0.1 mousemove --window "$main" 320 100 sleep 0.1 \
    mousemove --window "$main" 560 360 sleep 0.1 mouseup 1
# A glider, cell by cell (two pixels a cell at 2:1, the world below the menu bar).
for c in 61,40 62,41 60,42 61,42 62,42; do
    IFS=, read -r cx cy <<<"$c"
    xdotool mousemove --window "$main" $((cx * 2 + 1)) $((cy * 2 + 1 + 22)) click 1
done
sleep 0.3
keys alt+o s
ds=$(wait_window "^Drawing State")
xdotool windowmove --sync "$ds" 700 30
sleep 0.5
shot drawing "$main" "$ds"
keys Escape

# The File menu: loading, saving, movies and logs.
xdotool windowactivate --sync "$main"
keys ctrl+2
keys alt+f
sleep 0.5
shot file-menu "$main"
keys Escape Escape

# The soundtrack of the library, loaded and played while a world runs.
keys ctrl+t
st=$(wait_window "^Soundtrack Files")
xdotool windowmove --sync "$st" 16 30
sleep 0.5
shot soundtrack "$st"
xdotool type --delay 15 soundtrack.mid
keys Return
run_for 6

# A rule that names a native plug-in asks first.
load_rule spinquad.jc
sleep 1
q=$(xdotool search --onlyvisible --name "^User Evaluator$" | head -1)
if [ -n "$q" ]; then
    shot question "$main" "$q"
    keys alt+y
fi
keys space
sleep 0.5
shot spinquad "$main"

kill "$(jobs -p | tail -1)" 2>/dev/null || true
[ -s "$work/soundtrack.wav" ] || echo "warning: the soundtrack made no sound" >&2
sleep 1

# On a screen scaled by 1.5 the cells stay square: the world is drawn at a whole number of
# pixels per cell (here 3 at zoom 2:1), centred.
QT_SCALE_FACTOR=1.5 KINETA_MIDI=none "$build/shell/KINETA" rock-paper-scissors.jc >"$work/scaled.log" 2>&1 &
scaled=$(wait_window "Kineta Workshop$")
xdotool windowmove --sync "$scaled" 16 30
xdotool windowactivate --sync "$scaled"
keys ctrl+2
run_for 3
shot scaled "$scaled"
kill "$(jobs -p | tail -1)" 2>/dev/null || true

# --- pictures from the batch tool -----------------------------------------------------------

# One picture of each world type, a few hundred generations in.
font=()
[ -e /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf ] && font=(-font /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf)
tiles=()
for entry in life-trails:300:"eight neighbours" rock-paper-scissors:400:"sum of 8" heat:1500:"sum of 4" \
             rule30:199:"line, 8 neighbours" cyclic4:199:"line, 4 neighbours" four-rules:199:"line, 2 neighbours" \
             sand:1200:"own-code module" spinquad:1:"plug-in"; do
    IFS=: read -r name gens label <<<"$entry"
    "$cli" --seed 5 --allow-native-evaluators --rule "$lib/$name.jc" -n "$gens" --screenshot "$work/$name.png"
    tiles+=(-label "$name.jc: $label" "$work/$name.png")
done
montage "${font[@]}" -pointsize 13 "${tiles[@]}" -tile 4x2 -geometry +6+6 -background white "$out/worlds.png"
echo "docs/images/worlds.png"

# A population log of life.jc, a record every 5 generations, and its plot.
"$cli" --seed 2 --rule "$lib/life.jc" --log "$work/life.jch" --log-every 5 -n 1500 --close-log
python3 "$root/scripts/plotlog.py" "$work/life.jch" "$out/population.png" 1=30b030
echo "docs/images/population.png"
