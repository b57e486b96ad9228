#!/usr/bin/env bash
# Installs the build into a fresh PREFIX with `cmake --install` and checks
# that everything a user is promised is there.
#   install_prefix.sh BUILD_DIR PREFIX LIBDIR SOVERSION
set -euo pipefail
build=$1 prefix=$2 libdir=$3 soversion=$4
rm -rf "$prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null

expected=(
  bin/qstolm bin/qsserver bin/qs-command bin/qs-rebrand bin/qs-screenshot
  "$libdir/libqsapi.so.$soversion" "$libdir/libqsapi.so" include/qsapi.h
  "$libdir/pkgconfig/qsapi.pc"
  "$libdir/cmake/qsapi/qsapiConfig.cmake" "$libdir/cmake/qsapi/qsapiConfigVersion.cmake"
  "$libdir/cmake/qsapi/qsapiTargets.cmake"
  share/man/man1/qsserver.1 share/man/man1/qs-command.1 share/man/man1/qs-rebrand.1
  share/qsserver/demo-cameras.toml
)
missing=0
for f in "${expected[@]}"; do
  [ -e "$prefix/$f" ] || { echo "missing: $f"; missing=1; }
done
for f in bin/qstolm bin/qsserver bin/qs-command bin/qs-rebrand bin/qs-screenshot; do
  [ -x "$prefix/$f" ] || { echo "not executable: $f"; missing=1; }
done
# The viewer reads its name and icon from its own sections: the install keeps them.
readelf -S "$prefix/bin/qstolm" | grep -q '\.qsversion' || { echo "qstolm lost .qsversion"; missing=1; }
[ $missing -eq 0 ] && echo "installed into $prefix: ${#expected[@]} files checked"
exit $missing
