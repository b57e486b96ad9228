#!/usr/bin/env bash
# Builds and runs login_timing: the mean and median time the server takes to
# answer a login's first message for a known and an unknown user name, and
# their difference. Usage: bench/login-timing.sh [TRIES]
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j2 --target login_timing
# The in-process server logs every connection; only the figures and errors are shown.
build/bench/login_timing "${1:-1500}" 2> >(grep -v " qsserver: " >&2)
