#!/usr/bin/env bash
# Builds the fuzz targets (clang, in build-fuzz/) if needed, runs each for
# SECONDS (default 60) from the seeds in fuzz/corpus, and prints executions
# and findings per target. New inputs go to build-fuzz/corpus/<target>, crash
# inputs to build-fuzz/findings/<target>/. Exits 1 when anything was found.
#   fuzz/run.sh [SECONDS] [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
all=(fuzz_codec fuzz_messages fuzz_command_file fuzz_scram_client fuzz_scram_server fuzz_jpeg_header
  fuzz_expected_video)
targets=("${@:-${all[@]}}")
out=build-fuzz

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
[ -f "$out/build.ninja" ] ||
  CC=clang CXX=clang++ cmake -S . -B "$out" -G Ninja -DQS_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    "${launcher[@]}" >/dev/null
mkdir -p "$out/logs"
cmake --build "$out" -j"$(nproc)" --target "${targets[@]}" >"$out/logs/build.log" ||
  { cat "$out/logs/build.log"; exit 1; }

printf '%-20s %12s %10s %9s\n' target executions exec/s findings
found=0
for t in "${targets[@]}"; do
  corpus=$out/corpus/$t findings=$out/findings/$t log=$out/logs/$t.log
  mkdir -p "$corpus" "$findings"
  before=$(find "$findings" -type f | wc -l)
  # A finding stops the run; the log and the saved input tell what it was.
  "$out/fuzz/$t" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$findings/" \
    "$corpus" "fuzz/corpus/$t" >"$log" 2>&1 || true
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  new=$(($(find "$findings" -type f | wc -l) - before))
  if grep -q '^==[0-9]*==ERROR\|^SUMMARY: \|deadly signal' "$log" && [ "$new" -eq 0 ]; then new=1; fi
  printf '%-20s %12s %10s %9s\n' "$t" "${runs:-?}" "${rate:-?}" "$new"
  [ "$new" -eq 0 ] || { found=1; echo "  see $log and $findings/"; }
done
exit $found
