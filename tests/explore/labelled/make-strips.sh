#!/bin/bash
# Draws the picture strip of every rule of labels.txt into strips/, at half size: from two
# soups of plane 0, half the cells alive (--seed 1 on top, --seed 2 below; an experiment's
# own world is not used; the wrapped two-dimensional world, as the explorer runs), the world at
# generation 500; at 2,000, then in
# white the cells that change in the next two generations (none: the world is fixed); and
# the same at 10,000. The labels were given by looking at these.
#   tests/explore/labelled/make-strips.sh build/cli/kineta-cli [RULE-NAME-PATTERN]
set -eu
cli=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
pattern=${2:-.}
mkdir -p "$here/strips"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
strip() {
    local rule=$1 file=$2
    local r=$rule
    [[ $r == library/* ]] && r="$here/../../../$r"
    mkdir -p "$tmp/$file"
    local t=$tmp/$file/s
    for seed in 1 2; do
        "$cli" --seed "$seed" --rule "$r" --world 2d --wrap on --planes clear 0-7 --planes random 0 50 -n 500 --screenshot "$t-$seed-a.png" \
            -n 1500 --screenshot "$t-$seed-b.png" --step --screenshot "$t-$seed-b1.png" --step --screenshot "$t-$seed-b2.png" \
            -n 7998 --screenshot "$t-$seed-c.png" --step --screenshot "$t-$seed-c1.png" --step --screenshot "$t-$seed-c2.png" >/dev/null
        for g in b c; do
            convert "$t-$seed-$g.png" "$t-$seed-${g}1.png" -compose difference -composite \
                \( "$t-$seed-${g}1.png" "$t-$seed-${g}2.png" -compose difference -composite \) \
                -compose lighten -composite -colorspace gray -threshold 0 "$t-$seed-${g}d.png"
        done
    done
    montage "$t"-1-{a,b,bd,c,cd}.png "$t"-2-{a,b,bd,c,cd}.png -tile 5x2 -geometry 320x200+2+2 \
        -background '#404040' "$t-full.png"
    convert "$t-full.png" -scale 50% -colors 32 "PNG8:$here/strips/$file.png"
    rm -rf "${tmp:?}/$file"
}
export -f strip
export cli here tmp
grep -v '^#' "$here/labels.txt" | grep -E -- "$pattern" | while read -r rule label file rest; do
    printf '%s\t%s\n' "$rule" "$file"
done | xargs -P "$(nproc)" -d '\n' -n 1 bash -c 'IFS=$'"'"'\t'"'"' read -r rule file <<< "$0"; strip "$rule" "$file"'
