#!/usr/bin/env bash
# A small exploration's gallery opened in headless Chromium: every thumbnail must decode,
# the table must show the columns the classes rest on, and the screenshot must be a real
# PNG of the page.
set -euo pipefail
cli=$1 source=$2
tmp=$(mktemp -d /tmp/kineta-gallery-XXXXXX)
trap 'rm -rf "$tmp"' EXIT
"$cli" explore --family nluky --count 40 --generations 60 --seed 2 --out "$tmp/o" 2>/dev/null
kept=$(ls "$tmp/o/experiments" | wc -l)
[ "$kept" -gt 0 ] || { echo "no finds kept"; exit 1; }
columns=(--column class --column "first run" --column activity --column "steady activity" --column aperiodic
         --column compression --column score)
out=$(/usr/bin/python3 "$source/scripts/gallery-check.py" "$tmp/o/index.html" "${columns[@]}" \
      --screenshot "$tmp/shot.png")
echo "$out"
[ "$out" = "$kept of $kept thumbnails shown" ] || { echo "expected $kept thumbnails"; exit 1; }
# A damaged thumbnail must be caught: the check is not a formality.
cp -r "$tmp/o" "$tmp/broken"
first=$(ls "$tmp/broken/thumbnails" | head -1)
printf 'XXXXX' > "$tmp/broken/thumbnails/$first"
if /usr/bin/python3 "$source/scripts/gallery-check.py" "$tmp/broken/index.html" >/dev/null; then
  echo "a page with a broken thumbnail passed"; exit 1
fi
# So must a page without one of those columns.
cp -r "$tmp/o" "$tmp/narrow"
sed -i 's|<th>compression</th>||' "$tmp/narrow/index.html"
if /usr/bin/python3 "$source/scripts/gallery-check.py" "$tmp/narrow/index.html" "${columns[@]}" >/dev/null 2>&1; then
  echo "a page without the compression column passed"; exit 1
fi
[ "$(head -c 8 "$tmp/shot.png" | od -An -tx1 | tr -d ' ')" = "89504e470d0a1a0a" ]
[ "$(stat -c %s "$tmp/shot.png")" -gt 20000 ]
