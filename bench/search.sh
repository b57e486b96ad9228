#!/usr/bin/env bash
# How fast qsserver delivers a search of recorded real cameras (goal: 4
# cameras over 10 minutes at 100 x real time or more), next to reading the
# same segment files, from the disk and from the page cache. Makes a 720p25
# H.264 file once (kept with the build), records it as CAMERAS cameras over
# MINUTES of past time, then searches it over loopback ROUNDS times.
# Figures, never assertions.
# Usage: bench/search.sh [CAMERAS] [MINUTES] [ROUNDS]
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j2 --target qsserver search_bench >/dev/null

# 20 s of a moving, noisy picture at about 2 Mbit/s, a keyframe every 2 s and
# no B-frames, as IP cameras send.
. bench/common.sh
media=build/bench/media/720p25.mp4
camera_video "$media" 1280x720 20 2M

build/bench/search_bench build/server/qsserver "$media" "${1:-4}" "${2:-10}" "${3:-3}"
