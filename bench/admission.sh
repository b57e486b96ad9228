#!/usr/bin/env bash
# Logins to a real qsserver while 1,000 idle connections and 100 slow-loris
# senders from 127.0.0.1-10 keep reconnecting (1 s after being closed unless
# RECONNECT_MS says otherwise); prints success, latency and the
# server's memory. Loopback only.
# Usage: bench/admission.sh [SECONDS] [IDLE] [LORIS] [RECONNECT_MS]
set -euo pipefail
cd "$(dirname "$0")/.."
# The attackers hold about IDLE + LORIS descriptors at once.
want=$(( ${2:-1000} + ${3:-100} + 256 ))
if [ "$(ulimit -n)" != unlimited ] && [ "$(ulimit -n)" -lt "$want" ]; then ulimit -n "$want"; fi
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j2 --target admission_bench qsserver
build/bench/admission_bench build/server/qsserver "${1:-20}" "${2:-1000}" "${3:-100}" "${4:-1000}"
