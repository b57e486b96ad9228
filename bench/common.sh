# Shell functions the benchmark scripts share; sourced, not run.

# Installs a Debian package with apt-get when its command is missing:
#   need_command COMMAND PACKAGE
need_command() {
  command -v "$1" >/dev/null && return
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "$2"
}

# Makes, once, a moving and noisy H.264 picture as IP cameras send it (25 fps,
# a keyframe every 2 s, no B-frames); the file's extension chooses the
# container (.mp4, or .h264 for raw Annex B):
#   camera_video FILE WIDTHxHEIGHT SECONDS BITRATE
camera_video() {
  [ -s "$1" ] && return
  echo "making $1 ..."
  mkdir -p "$(dirname "$1")"
  local part="${1%.*}.part.${1##*.}"
  ffmpeg -nostdin -hide_banner -loglevel error -y \
    -f lavfi -i "testsrc2=s=$2:r=25:d=$3" -vf "noise=alls=10:allf=t" \
    -c:v libx264 -preset veryfast -bf 0 -g 50 -keyint_min 50 -sc_threshold 0 \
    -b:v "$4" -maxrate "$4" -bufsize "$4" -pix_fmt yuv420p "$part"
  mv "$part" "$1"
}
