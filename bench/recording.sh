#!/usr/bin/env bash
# What recording a real camera costs: qsserver receiving one 1080p H.264
# stream at 25 fps over RTSP and recording it, next to ffmpeg transcoding the
# same stream to MJPEG (what a server that re-encodes would pay), in rounds
# taken in turn (server, ffmpeg, server, ...) on the same RTSP test server.
# Prints, per round, CPU seconds per second of video over a steady window
# (after WARMUP seconds of start-up) and, for the server, the bytes it writes
# per byte of video received; then the minimum and median of each and their
# ratios. Loopback only. Figures, never assertions.
# Usage: bench/recording.sh [SECONDS] [ROUNDS] [WARMUP]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
rounds=${2:-3}
warmup=${3:-5}
fps=25

. bench/common.sh
need_command sqlite3 sqlite3
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j2 --target qsserver >/dev/null

# 25 s of a moving, noisy picture at about 5 Mbit/s, a keyframe every 2 s and
# no B-frames, as IP cameras send; made once and kept with the build.
media=build/bench/media/1080p25.h264
camera_video "$media" 1920x1080 25 5M

work=$(mktemp -d /tmp/recording-bench-XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

/usr/bin/python3 tests/support/rtsp_server.py "$media" --fps $fps >"$work/rtsp.out" 2>"$work/rtsp.log" &
pids+=($!)
for _ in $(seq 100); do grep -q '^port ' "$work/rtsp.out" && break; sleep 0.1; done
url="rtsp://127.0.0.1:$(awk '/^port /{print $2}' "$work/rtsp.out")/cam"
echo bench | build/server/qsserver adduser "$work/users.toml" bench 2>/dev/null

cpu_ticks() { awk '{ sub(/.*\) /, ""); print $12 + $13 }' "/proc/$1/stat"; }
io_field() { awk -v key="$2:" '$1 == key { print $2 }' "/proc/$1/io"; }
now_ms() { date +%s%3N; }
load1() { cut -d' ' -f1 /proc/loadavg; }
file_size() { if [ -e "$1" ]; then stat -c %s "$1"; else echo 0; fi; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.4f", (b > 0 ? a / b : 0) }'; }
hz=$(getconf CLK_TCK)

# "folder packets": the folder's bytes now, each segment file counted up to
# what the index covers (its tail waits for the next commit), with the index
# and its WAL; and the bytes of the packets indexed.
indexed_bytes() {
  local rec=$1 segments packets
  read -r segments packets < <(sqlite3 -separator ' ' "file:$rec/index.sqlite3?mode=ro" \
    'SELECT (SELECT COALESCE(SUM(bytes), 0) FROM segments), (SELECT COALESCE(SUM(size), 0) FROM frames)')
  echo "$((segments + $(file_size "$rec/index.sqlite3") + $(file_size "$rec/index.sqlite3-wal") +
    $(file_size "$rec/index.sqlite3-shm")))" "$packets"
}

# One round of the server: prints "cpu_per_video_s write_ratio folder_ratio load".
server_round() {
  local rec="$work/rec-$1" config="$work/server-$1.toml"
  cat >"$config" <<EOF_CONFIG
[[camera]]
number = 1
id = 1
name = "1080p H.264"
source = "$url"

[recording]
folder = "$rec"
EOF_CONFIG
  build/server/qsserver --config "$config" --users "$work/users.toml" --listen 127.0.0.1:0 \
    </dev/null >"$work/server-$1.out" 2>"$work/server-$1.log" &
  local pid=$!
  pids+=("$pid")
  sleep "$warmup"
  local t0 cpu0 wb0 wc0 t1 cpu1 wb1 wc1 load folder packets
  t0=$(now_ms) cpu0=$(cpu_ticks "$pid") wb0=$(io_field "$pid" write_bytes) wc0=$(io_field "$pid" wchar)
  sleep "$seconds"
  t1=$(now_ms) cpu1=$(cpu_ticks "$pid") wb1=$(io_field "$pid" write_bytes) wc1=$(io_field "$pid" wchar)
  load=$(load1)
  read -r folder packets < <(indexed_bytes "$rec")
  kill -TERM "$pid"
  wait "$pid" || true
  # Everything is committed now: the frames that arrived within the window.
  local frames window_bytes
  read -r frames window_bytes < <(sqlite3 -separator ' ' "$rec/index.sqlite3" \
    "SELECT COUNT(*), COALESCE(SUM(size), 0) FROM frames WHERE time_ms >= $t0 AND time_ms < $t1")
  echo "$(awk -v c=$((cpu1 - cpu0)) -v hz="$hz" -v f="$frames" -v fps=$fps \
    'BEGIN { printf "%.4f", (f > 0 ? (c / hz) / (f / fps) : 0) }') \
$(ratio $((wb1 - wb0)) "$window_bytes") $(ratio $((wc1 - wc0)) "$window_bytes") \
$(ratio "$folder" "$packets") $(awk -v f="$frames" -v s=$(((t1 - t0) / 1000)) -v b="$window_bytes" \
    'BEGIN { printf "%.2f %.2f", f / s, b * 8 / s / 1e6 }') $load"
  rm -rf "$rec"
}

last_frame() { awk -F= '$1 == "frame" { n = $2 } END { print n + 0 }' "$1"; }

# One round of ffmpeg transcoding to MJPEG: prints "cpu_per_video_s load".
ffmpeg_round() {
  local progress="$work/ffmpeg-$1.progress"
  ffmpeg -nostdin -hide_banner -loglevel error -rtsp_transport tcp -i "$url" \
    -c:v mjpeg -q:v 5 -progress "$progress" -stats_period 0.2 -f null - &
  local pid=$!
  pids+=("$pid")
  sleep "$warmup"
  local f0 cpu0 f1 cpu1 load
  f0=$(last_frame "$progress") cpu0=$(cpu_ticks "$pid")
  sleep "$seconds"
  f1=$(last_frame "$progress") cpu1=$(cpu_ticks "$pid")
  load=$(load1)
  kill -TERM "$pid"
  wait "$pid" || true
  echo "$(awk -v c=$((cpu1 - cpu0)) -v hz="$hz" -v f=$((f1 - f0)) -v fps=$fps \
    'BEGIN { printf "%.4f", (f > 0 ? (c / hz) / (f / fps) : 0) }') $(awk -v f=$((f1 - f0)) \
    -v s="$seconds" 'BEGIN { printf "%.2f", f / s }') $load"
}

min_of() { sort -g | head -1; }
median_of() { sort -g | awk '{ v[NR] = $1 } END { print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "1080p25 H.264 ($(($(stat -c %s "$media") * 8 / 25 / 1000)) kbit/s) from $url;" \
  "windows of $seconds s after $warmup s of start-up; $(nproc) cores"
printf '%-6s %-26s %12s %8s %9s %14s %10s %14s %6s\n' round process "CPU s/video s" "fps" \
  "Mbit/s" "write_bytes/B" "wchar/B" "folder/B" load
server_rows=() ffmpeg_rows=()
for round in $(seq "$rounds"); do
  server_round "$round" >"$work/row"  # not in a subshell: the cleanup must know its pids
  row=$(cat "$work/row")
  server_rows+=("$row")
  read -r cpu wb wc folder rate mbit load <<<"$row"
  printf '%-6s %-26s %12s %8s %9s %14s %10s %14s %6s\n' "$round" "qsserver (record as is)" \
    "$cpu" "$rate" "$mbit" "$wb" "$wc" "$folder" "$load"
  ffmpeg_round "$round" >"$work/row"
  row=$(cat "$work/row")
  ffmpeg_rows+=("$row")
  read -r cpu rate load <<<"$row"
  printf '%-6s %-26s %12s %8s %9s %14s %10s %14s %6s\n' "$round" "ffmpeg (to MJPEG q:v 5)" \
    "$cpu" "$rate" "" "" "" "" "$load"
done

column_of() { local n=$1; shift; printf '%s\n' "$@" | awk -v n="$n" '{ print $n }'; }
server_min=$(column_of 1 "${server_rows[@]}" | min_of)
server_median=$(column_of 1 "${server_rows[@]}" | median_of)
ffmpeg_min=$(column_of 1 "${ffmpeg_rows[@]}" | min_of)
ffmpeg_median=$(column_of 1 "${ffmpeg_rows[@]}" | median_of)
echo
echo "CPU s per s of video     min      median"
printf 'qsserver               %-8s %s\n' "$server_min" "$server_median"
printf 'ffmpeg to MJPEG        %-8s %s\n' "$ffmpeg_min" "$ffmpeg_median"
printf 'ratio (goal <= 0.05)   %-8s %s\n' "$(ratio "$server_min" "$ffmpeg_min")" \
  "$(ratio "$server_median" "$ffmpeg_median")"
echo
echo "bytes per byte received (goal <= 1.05, index included)    min      median"
printf 'written to disk (write_bytes of /proc/PID/io)          %-8s %s\n' \
  "$(column_of 2 "${server_rows[@]}" | min_of)" "$(column_of 2 "${server_rows[@]}" | median_of)"
printf 'handed to write calls (wchar)                          %-8s %s\n' \
  "$(column_of 3 "${server_rows[@]}" | min_of)" "$(column_of 3 "${server_rows[@]}" | median_of)"
printf 'folder: segments + index + WAL                         %-8s %s\n' \
  "$(column_of 4 "${server_rows[@]}" | min_of)" "$(column_of 4 "${server_rows[@]}" | median_of)"
