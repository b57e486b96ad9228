#!/usr/bin/env bash
# Installs what is missing, builds and starts the viewer. Without a display it
# runs under Xvfb, saves a screenshot after a few seconds and prints its path.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh build
viewer=build/app/qstolm

if [ -n "${DISPLAY:-}" ]; then
  echo "Starting the viewer; its command directory is $(dirname "$(realpath "$viewer")")"
  exec "$viewer"
fi

shot=$(mktemp --suffix=.xwd)
tests/support/with-xvfb.sh bash -c '
  "$1" & viewer=$!
  for _ in $(seq 50); do xdotool search --onlyvisible --pid $viewer >/dev/null 2>&1 && break; sleep 0.1; done
  sleep 1
  xwd -root -silent > "$2"
  kill $viewer' _ "$viewer" "$shot"
echo "No display: the viewer ran under Xvfb; screenshot (X window dump): $shot"
