#!/usr/bin/env bash
# End-to-end Life speed: kineta-cli --rule 'n(3323)' -n N through the bit-parallel route and
# forced through the table (--table-path), against bgolly's HashLife on the same 320 x 200
# torus from the same start. Checks that all three end in the same world, then prints the
# best of REPEAT wall-clock times of each, pinned to one core.
#   bash scripts/bench_life_cli.sh [BUILD_DIR] [N] [REPEAT] [CPU]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
n=${2:-100000}
repeat=${3:-3}
cpu=${4:-2}
cli="$build/cli/kineta-cli"
py=/usr/bin/python3
command -v bgolly >/dev/null || { echo "bgolly not found (Debian package golly)" >&2; exit 1; }
[ -x "$cli" ] || { echo "$cli not built" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$cli" --seed 1 --save-pattern "$work/start.jcp" --format ascii
# ASCII pattern (322 states a row, border columns included) -> RLE placed on Golly's
# bounded grid, whose top-left cell is (-160, -100).
"$py" - "$work/start.jcp" "$work/start.rle" <<'EOF'
import sys
v = [int(t, 16) for t in open(sys.argv[1]).read().split()]
rows = [v[322 * y + 1:322 * y + 321] for y in range(200)]
out = ["#CXRLE Pos=-160,-100", "x = 320, y = 200, rule = B3/S23:T320,200"]
body = []
for r in rows:
    line, x = "", 0
    while x < 320:
        c = r[x] & 1
        k = x
        while k < 320 and (r[k] & 1) == c:
            k += 1
        run = k - x
        line += (str(run) if run > 1 else "") + ("o" if c else "b")
        x = k
    body.append(line)
open(sys.argv[2], "w").write("\n".join(out) + "\n" + "$".join(body) + "!\n")
EOF

best() {  # best wall-clock seconds of $repeat runs of "$@"
    local b=""
    for _ in $(seq "$repeat"); do
        local s e t
        s=$(date +%s.%N)
        taskset -c "$cpu" "$@" >/dev/null 2>&1
        e=$(date +%s.%N)
        t=$(echo "$e - $s" | bc)
        if [ -z "$b" ] || [ "$(echo "$t < $b" | bc)" = 1 ]; then b=$t; fi
    done
    echo "$b"
}

life=(--seed 1 --rule 'n(3323)' -n "$n")
t_bits=$(best "$cli" "${life[@]}" --save-pattern "$work/bits.jcp" --format ascii)
t_table=$(best "$cli" --table-path "${life[@]}" --save-pattern "$work/table.jcp" --format ascii)
t_golly=$(best bgolly -a HashLife -q -q -m "$n" -o "$work/golly.rle" "$work/start.rle")

"$py" - "$work/bits.jcp" "$work/table.jcp" "$work/golly.rle" <<'EOF'
import re, sys
def grid_jcp(p):
    v = [int(t, 16) for t in open(p).read().split()]
    return {(x, y) for y in range(200) for x in range(320) if v[322 * y + x + 1] & 1}
def grid_rle(p):
    text = open(p).read()
    m = re.search(r"Pos=(-?\d+),(-?\d+)", text)
    ox, oy = (int(m.group(1)), int(m.group(2))) if m else (-160, -100)
    body = "".join(l for l in text.splitlines() if not l.startswith("#") and not l.startswith("x"))
    cells, x, y, num = set(), 0, 0, ""
    for ch in body:
        if ch.isdigit():
            num += ch; continue
        k = int(num) if num else 1; num = ""
        if ch == "b": x += k
        elif ch == "o":
            for i in range(k): cells.add(((ox + x + i + 160) % 320, (oy + y + 100) % 200))
            x += k
        elif ch == "$": y += k; x = 0
        elif ch == "!": break
    return cells
a, b, g = grid_jcp(sys.argv[1]), grid_jcp(sys.argv[2]), grid_rle(sys.argv[3])
print(f"end population: bit-parallel {len(a)}, table {len(b)}, bgolly {len(g)}")
if not (a == b == g):
    sys.exit("the three end worlds differ")
EOF

cells=$((320 * 200))
per() { echo "scale=4; $1 * 1000000000 / ($n * $cells)" | bc; }
echo "generations $n on cpu $cpu, best of $repeat"
echo "kineta-cli bit-parallel : ${t_bits} s  ($(per "$t_bits") ns/cell)"
echo "kineta-cli --table-path : ${t_table} s  ($(per "$t_table") ns/cell)"
echo "bgolly HashLife         : ${t_golly} s"
