#!/usr/bin/env bash
# Builds a C program against the installed library, once with pkg-config and
# once with find_package(qsapi), and runs each: it must load the installed
# library and report the version the build gave it.
#   link_test.sh PREFIX LIBDIR VERSION
set -euo pipefail
prefix=$1 libdir=$prefix/$2 version=$3
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export PKG_CONFIG_PATH=$libdir/pkgconfig
unset LD_LIBRARY_PATH

# Each program's library must be the installed one, found through its run path.
check() { # NAME PROGRAM
  local out library
  out=$("$2") || { echo "$1: the program failed ($?)"; exit 1; }
  [ "$out" = "qsapi $version" ] || { echo "$1: version '$out', expected 'qsapi $version'"; exit 1; }
  library=$(ldd "$2" | awk '/libqsapi/ { print $3 }')
  [ "$library" -ef "$libdir/libqsapi.so.${version%%.*}" ] ||
    { echo "$1: loads $library, not the installed library"; exit 1; }
  echo "$1: $out from $library"
}

[ "$(pkg-config --modversion qsapi)" = "$version" ] || { echo "pkg-config: wrong version"; exit 1; }
# shellcheck disable=SC2046 # the flags are words
cc -Wall -Werror -o "$work/with-pkg-config" "$here/consumer/consumer.c" \
  $(pkg-config --cflags --libs qsapi) -Wl,-rpath,"$(pkg-config --variable=libdir qsapi)"
check pkg-config "$work/with-pkg-config"

cmake -S "$here/consumer" -B "$work/cmake" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/cmake" >/dev/null
check find_package "$work/cmake/consumer"
