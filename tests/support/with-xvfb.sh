#!/usr/bin/env bash
# Runs a command on a private Xvfb display that Xvfb picks itself, so that
# tests running side by side never share a screen, a mouse or a focus.
# QS_XSERVER_PID tells the command the X server's process, for measurements.
set -euo pipefail
dir=$(mktemp -d)
trap 'kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; rm -rf "$dir"' EXIT
mkfifo "$dir/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$dir/display" 2>"$dir/xvfb.log" &
xvfb=$!
read -r -t 20 number <"$dir/display" || { cat "$dir/xvfb.log" >&2; exit 1; }
export DISPLAY=":$number" QS_XSERVER_PID="$xvfb"
unset WAYLAND_DISPLAY
"$@"
