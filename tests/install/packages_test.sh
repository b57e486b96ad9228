#!/usr/bin/env bash
# Builds the Debian packages with CPack and checks what each holds, what it
# depends on and which maintainer scripts it runs.
#   packages_test.sh BUILD_DIR LIBDIR SOVERSION
set -euo pipefail
build=$1 libdir=usr/$2 soversion=$3
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
(cd "$build" && cpack -G DEB -B "$out" >"$out/cpack.log" 2>&1) || { cat "$out/cpack.log"; exit 1; }

failed=0
fail() { echo "$*"; failed=1; }
deb() { ls "$out"/"$1"_*.deb; }

files() { dpkg-deb -c "$(deb "$1")" | awk '{ print $6 }' | sed 's|^\./||'; }
holds() { # PACKAGE PATH... : each path is in the package
  local name=$1 list
  list=$(files "$name")
  shift
  for f in "$@"; do grep -qxF "$f" <<<"$list" || fail "$name: no $f"; done
}
lacks() { # PACKAGE PATH...
  local name=$1 list
  list=$(files "$name")
  shift
  for f in "$@"; do grep -qxF "$f" <<<"$list" && fail "$name: holds $f"; done
  return 0
}
depends() { # PACKAGE PATTERN... : each pattern matches one of the package's dependencies
  local name=$1 list
  list=$(dpkg-deb -f "$(deb "$name")" Depends | tr ',' '\n' | sed 's/^ *//')
  shift
  for p in "$@"; do grep -qE "^$p( |$)" <<<"$list" || fail "$name: no dependency on $p ($list)"; done
}
file_of() { # PACKAGE PATH : the file's contents
  dpkg-deb --fsys-tarfile "$(deb "$1")" | tar -xO "./$2"
}

package=qstolm
holds $package usr/bin/qstolm usr/bin/qs-command usr/bin/qs-rebrand usr/bin/qs-screenshot \
  usr/share/man/man1/qs-command.1 usr/share/man/man1/qs-rebrand.1
depends $package libqsapi1 'libwxgtk3\.2-[0-9]+' binutils
file_of $package usr/bin/qstolm >"$out/qstolm"
readelf -S "$out/qstolm" | grep -q '\.qsversion' || fail "$package: qstolm lost its version section"

package=libqsapi1
holds $package "$libdir/libqsapi.so.$soversion"
lacks $package "$libdir/libqsapi.so" usr/include/qsapi.h
depends $package 'libwxgtk3\.2-[0-9]+' 'libturbojpeg[0-9]*' 'libavcodec[0-9]*' libc6

package=libqsapi-dev
holds $package usr/include/qsapi.h "$libdir/libqsapi.so" "$libdir/pkgconfig/qsapi.pc" \
  "$libdir/cmake/qsapi/qsapiConfig.cmake" "$libdir/cmake/qsapi/qsapiConfigVersion.cmake" \
  "$libdir/cmake/qsapi/qsapiTargets.cmake"
depends $package libqsapi1

package=qsserver
holds $package usr/bin/qsserver usr/share/man/man1/qsserver.1 usr/share/qsserver/demo-cameras.toml \
  lib/systemd/system/qsserver.service etc/qsserver/cameras.toml etc/qsserver/options
lacks $package usr/bin/qstolm
depends $package adduser 'libavformat[0-9]*' 'libsqlite3-[0-9]*' 'libturbojpeg[0-9]*'
info=$(dpkg-deb -I "$(deb $package)")
for script in postinst postrm conffiles; do
  grep -qE "^ +[0-9]+ bytes, +[0-9]+ lines +\*? *$script( |$)" <<<"$info" || fail "$package: no $script"
done
dpkg-deb -e "$(deb $package)" "$out/control"
grep -q 'adduser --system' "$out/control/postinst" || fail "$package: postinst makes no system user"
[ "$(sort "$out/control/conffiles")" = "$(printf '/etc/qsserver/cameras.toml\n/etc/qsserver/options')" ] ||
  fail "$package: conffiles $(cat "$out/control/conffiles")"
unit=$(file_of $package lib/systemd/system/qsserver.service)
for line in User=qsserver ProtectSystem=strict NoNewPrivileges=yes StateDirectory=qsserver \
  ConfigurationDirectory=qsserver 'ExecStart=/usr/bin/qsserver --config /etc/qsserver/cameras.toml'; do
  grep -q "^$line" <<<"$unit" || fail "$package: the unit lacks $line"
done

[ $failed -eq 0 ] && echo "checked: $(cd "$out" && ls ./*.deb | tr '\n' ' ')"
exit $failed
