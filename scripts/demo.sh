#!/usr/bin/env bash
# The demo: installs what is missing, builds, starts qsserver with the demo
# cameras on loopback, starts the viewer (under Xvfb when there is no
# display, then saves a screenshot) and asks it for live video of the four
# demo cameras.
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
  *) sed -n '7,8p' "$0" | sed 's/^# //' >&2; exit 2 ;;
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

build/server/qsserver --config server/demo-cameras.toml --users "$state/users.toml" \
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

command=$(tools/qs-command "$viewer_dir" --server 127.0.0.1 --user demo \
  --password-file "$state/password" --live --cameras 1,2,3,4 --poll)
wait_for 50 test ! -e "$command" || echo "the viewer has not taken $command yet" >&2

if [ $headless -eq 1 ]; then
  sleep 3  # let a few seconds of video arrive
  build/tools/qs-screenshot "$state/live.png"
  echo "No display: the viewer runs under Xvfb on $DISPLAY. Screenshot: $state/live.png"
fi

cat <<EOF_HELP

The demo runs: qsserver on 127.0.0.1:22609 (cameras 1-4, camera 4 can pan,
tilt and zoom and has presets 1-3), the viewer in $viewer_dir.

Send the next command, for example recorded video of cameras 1 and 2 over
the last minute, or camera 4 live at its second preset:

  tools/qs-command $viewer_dir --server 127.0.0.1 --user demo \\
      --password-file $state/password \\
      --search "$(date -d '-2 min' '+%m/%d/%Y %H:%M:%S')" "$(date -d '-1 min' '+%m/%d/%Y %H:%M:%S')" --cameras 1,2

  tools/qs-command $viewer_dir --server 127.0.0.1 --user demo \\
      --password-file $state/password --live --cameras 4 --preset 2

Stop everything:  scripts/demo.sh stop
EOF_HELP
