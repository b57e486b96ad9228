#!/usr/bin/env bash
# Runs the client library's benchmarks on a private Xvfb, with mpv (installed
# here if missing) measured in the same run: MJPEG cameras, then H.264 ones
# from files made here once, and the real viewer driven by a command file
# against qsserver showing them next to the library alone; the server
# drawing a synthetic camera, and feeding one client many cameras at once
# and searching them; the idle viewer, not logged in and logged in, next to
# a bare wx program; how fast the viewer handles a command file; the time
# from a frame's last byte to the screen, the library next to mpv's
# low-latency profile.
# Usage: bench/run.sh [SECONDS] [ROUNDS]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
. bench/common.sh
need_command mpv mpv
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j2 --target qsapi_bench h264_bench latency_bench scene_bench synthetic_bench \
  idle_bench command_bench viewer_bench qsserver qstolm

# 30 s of each camera stream: an MP4 for mpv and the same stream as raw
# Annex B for the replaying peer.
media=build/bench/media
make_h264() { # NAME SIZE BITRATE
  camera_video "$media/$1.mp4" "$2" 30 "$3"
  [ -s "$media/$1.h264" ] ||
    ffmpeg -loglevel error -y -i "$media/$1.mp4" -c:v copy -bsf:v h264_mp4toannexb \
      "$media/$1.h264"
}
make_h264 main 1920x1080 5M
make_h264 sub 640x360 1M

tests/support/with-xvfb.sh build/bench/qsapi_bench "${1:-10}"
tests/support/with-xvfb.sh build/bench/h264_bench "$media" "${1:-10}" "${2:-3}"
tests/support/with-xvfb.sh build/bench/viewer_bench "$PWD/build/app/qstolm" "$PWD/build/server/qsserver" \
  "$media" "${1:-10}" "${2:-3}"
build/bench/scene_bench 250 "${2:-3}"
build/bench/synthetic_bench build/server/qsserver "${1:-10}" "${2:-3}"
tests/support/with-xvfb.sh build/bench/idle_bench "$PWD/build/app/qstolm" "$PWD/build/server/qsserver" \
  "${1:-10}" "${2:-3}"
tests/support/with-xvfb.sh build/bench/command_bench "$PWD/build/app/qstolm" "$PWD/build/server/qsserver" 50
tests/support/with-xvfb.sh build/bench/latency_bench "${1:-10}" "${2:-3}"
