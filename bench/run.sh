#!/usr/bin/env bash
# Runs the client library's benchmarks on a private Xvfb, with mpv (installed
# here if missing) measured in the same run: MJPEG cameras, then H.264 ones
# from files made here once. Usage: bench/run.sh [SECONDS] [ROUNDS]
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
cmake --build build -j2 --target qsapi_bench h264_bench

# 30 s of 25 fps H.264, a keyframe every 2 s and no B-frames, as cameras send:
# an MP4 for mpv and the same stream as raw Annex B for the replaying peer.
media=build/bench/media
make_h264() { # NAME SIZE
  [ -f "$media/$1.h264" ] && return
  ffmpeg -loglevel error -y -f lavfi -i "testsrc2=size=$2:rate=25:duration=30" \
    -c:v libx264 -preset veryfast -g 50 -bf 0 -pix_fmt yuv420p "$media/$1.mp4"
  ffmpeg -loglevel error -y -i "$media/$1.mp4" -c:v copy -bsf:v h264_mp4toannexb \
    "$media/$1.h264"
}
mkdir -p "$media"
make_h264 main 1920x1080
make_h264 sub 640x360

tests/support/with-xvfb.sh build/bench/qsapi_bench "${1:-10}"
tests/support/with-xvfb.sh build/bench/h264_bench "$media" "${1:-10}" "${2:-3}"
