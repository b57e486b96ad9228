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

tests/support/with-xvfb.sh build/bench/qsapi_bench "${1:-10}"
