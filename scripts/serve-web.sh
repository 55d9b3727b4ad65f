#!/usr/bin/env bash
# Serves the browser page on localhost (build it first with scripts/build-web.sh).
# usage: scripts/serve-web.sh [PORT]   (default 8080)
set -euo pipefail
cd "$(dirname "$0")/.."
site=build-web/site
if [ ! -f "$site/index.html" ]; then
  echo "No page in $site: run bash scripts/build-web.sh first." >&2
  exit 1
fi
port=${1:-8080}
echo "Kineta Workshop in the browser: http://localhost:$port/"
exec /usr/bin/python3 -m http.server "$port" --bind 127.0.0.1 --directory "$site"
