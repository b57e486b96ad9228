#!/usr/bin/env bash
# Installs, with apt-get, every Debian package that building, running and
# testing need. Skips the download when everything is already there.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config binutils dpkg-dev file
  libwxgtk3.2-dev
  libturbojpeg0-dev libpixman-1-dev libcairo2-dev libasio-dev libssl-dev
  libtomlplusplus-dev libsqlite3-dev
  ffmpeg libavcodec-dev libavformat-dev libavutil-dev libswscale-dev
  gir1.2-gst-rtsp-server-1.0 gstreamer1.0-plugins-bad gstreamer1.0-plugins-base
  gstreamer1.0-plugins-good python3-gi
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth xdotool x11-utils libx11-dev libxdamage-dev
  clang libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
