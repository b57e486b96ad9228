#!/usr/bin/env bash
# The demo: installs what is missing, builds, starts qsserver with the demo
# cameras on loopback plus camera 5, a video file (made at the first run)
# read and recorded like a real camera, starts the viewer (under Xvfb when
# there is no display, then saves a screenshot) and asks it for live video of
# the four synthetic cameras, and of camera 5 too once the viewer decodes H.264.
#
#   scripts/demo.sh          start (or restart) the demo
#   scripts/demo.sh stop     stop everything the demo started
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
state=${XDG_STATE_HOME:-$HOME/.local/state}/qstolm-demo
viewer_dir=$root/build/app

stop() {
  for name in viewer server xvfb; do
    if [ -s "$state/$name.pid" ]; then
      kill "$(cat "$state/$name.pid")" 2>/dev/null || true
      rm -f "$state/$name.pid"
    fi
  done
}

# Waits up to $1 tenths of a second for the command $2... to succeed.
wait_for() {
  local tries=$1; shift
  for _ in $(seq "$tries"); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done
  return 1
}

case ${1:-start} in
  stop) stop; echo "Demo stopped."; exit 0 ;;
  start) ;;
  *) sed -n '8,9p' "$0" | sed 's/^# //' >&2; exit 2 ;;
esac

scripts/install-deps.sh
scripts/build.sh build
mkdir -p "$state"
chmod 700 "$state"
stop

# The demo user's password is made at the first run and kept for its owner only.
if [ ! -s "$state/password" ]; then
  (umask 077 && head -c 18 /dev/urandom | base64 | tr -d '/+=' >"$state/password")
  rm -f "$state/users.toml"
fi
[ -s "$state/users.toml" ] || build/server/qsserver adduser "$state/users.toml" demo <"$state/password"

# Camera 5's video: 30 s of a moving test card in H.264, played in a loop.
video=$state/test-card.mp4
if [ ! -s "$video" ]; then
  ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc2=s=640x360:r=25:d=30 \
    -c:v libx264 -preset veryfast -bf 0 -g 50 -pix_fmt yuv420p "$video.part.mp4"
  mv "$video.part.mp4" "$video"
fi
# The demo cameras plus camera 5, recorded into the state folder.
cat server/demo-cameras.toml - >"$state/cameras.toml" <<EOF_CAMERA

[[camera]]
number = 5
id = 105
name = "Test card (video file)"
source = "$video"

[recording]
folder = "$state/recording"
max_age_hours = 24
max_bytes = 1000000000
EOF_CAMERA

build/server/qsserver --config "$state/cameras.toml" --users "$state/users.toml" \
  --listen 127.0.0.1:22609 </dev/null >"$state/server.out" 2>"$state/server.log" &
echo $! >"$state/server.pid"
wait_for 100 grep -q "listening on port" "$state/server.out" ||
  { echo "qsserver did not start; see $state/server.log" >&2; exit 1; }

headless=0
if [ -z "${DISPLAY:-}" ]; then
  headless=1
  rm -f "$state/display"
  mkfifo "$state/display"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp \
    </dev/null >"$state/xvfb.log" 2>&1 3>"$state/display" &
  echo $! >"$state/xvfb.pid"
  read -r -t 20 number <"$state/display"
  export DISPLAY=":$number"
fi

"$viewer_dir/qstolm" </dev/null >"$state/viewer.log" 2>&1 &
echo $! >"$state/viewer.pid"
wait_for 100 xdotool search --onlyvisible --pid "$(cat "$state/viewer.pid")" ||
  { echo "the viewer did not open its window; see $state/viewer.log" >&2; exit 1; }

# Camera 5 is H.264: shown live only by a viewer whose library decodes it.
live=1,2,3,4
if ldd "$viewer_dir/qstolm" | grep -q libavcodec; then live=1,2,3,4,5; fi
command=$(tools/qs-command "$viewer_dir" --server 127.0.0.1 --user demo \
  --password-file "$state/password" --live --cameras "$live" --poll)
wait_for 50 test ! -e "$command" || echo "the viewer has not taken $command yet" >&2

if [ $headless -eq 1 ]; then
  sleep 3  # let a few seconds of video arrive
  build/tools/qs-screenshot "$state/live.png"
  echo "No display: the viewer runs under Xvfb on $DISPLAY. Screenshot: $state/live.png"
fi

cat <<EOF_HELP

The demo runs: qsserver on 127.0.0.1:22609 (cameras 1-4, camera 4 can pan,
tilt and zoom and has presets 1-3; camera 5 plays $video
as a real camera and is recorded into $state/recording),
the viewer in $viewer_dir, showing cameras $live live.

Send the next command, for example recorded video of cameras 1 and 2 over
the last minute, camera 5's recording of the last minute (once the demo has
run for a minute), or camera 4 live at its second preset:

  tools/qs-command $viewer_dir --server 127.0.0.1 --user demo \\
      --password-file $state/password \\
      --search "$(date -d '-2 min' '+%m/%d/%Y %H:%M:%S')" "$(date -d '-1 min' '+%m/%d/%Y %H:%M:%S')" --cameras 1,2

  tools/qs-command $viewer_dir --server 127.0.0.1 --user demo \\
      --password-file $state/password \\
      --search "\$(date -d '-1 min' '+%m/%d/%Y %H:%M:%S')" "\$(date '+%m/%d/%Y %H:%M:%S')" --cameras 5

  tools/qs-command $viewer_dir --server 127.0.0.1 --user demo \\
      --password-file $state/password --live --cameras 4 --preset 2

Stop everything:  scripts/demo.sh stop
EOF_HELP
