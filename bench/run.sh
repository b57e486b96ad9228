#!/usr/bin/env bash
# Runs the client library's benchmark on a private Xvfb, with mpv (installed
# here if missing) measured in the same run. Usage: bench/run.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
if ! command -v mpv >/dev/null; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends mpv
fi
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j2 --target qsapi_bench

dir=$(mktemp -d)
trap 'kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; rm -rf "$dir"' EXIT
mkfifo "$dir/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$dir/display" 2>"$dir/xvfb.log" &
xvfb=$!
read -r -t 20 number <"$dir/display" || { cat "$dir/xvfb.log" >&2; exit 1; }
DISPLAY=":$number" QS_XSERVER_PID=$xvfb build/bench/qsapi_bench "${1:-10}"
