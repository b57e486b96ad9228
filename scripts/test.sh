#!/usr/bin/env bash
# The test command: installs what is missing, builds, and runs every test,
# first in a plain build (with an install into a temporary prefix and the
# Debian packages, checked), then under AddressSanitizer (leaks included) and
# UBSan, the client library's network core, the server's recorder and its
# search workers under ThreadSanitizer, and each fuzz target for a few seconds.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh build
(cd build && ctest --output-on-failure -j"$(nproc)")
scripts/build.sh build-asan -DQS_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
lsan_options="suppressions=$PWD/tests/support/lsan.supp"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS="$lsan_options" \
  UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j"$(nproc)")
cmake -S . -B build-tsan -G Ninja -DQS_TSAN=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build build-tsan -j"$(nproc)" --target qsapi_session_tests archive_tests server_search_tests
(cd build-tsan && ctest --output-on-failure -R '^(qsapi_session_tests|archive_tests|server_search_tests)$')
fuzz/run.sh 5
