#!/usr/bin/env bash
# Plays the start of a game at 2 x on a virtual X display and saves the
# screen as docs/screenshot.png, the picture at the top of the README.
#   docs/screenshot.sh [BUILD_DIR]
# Needs a built game (./setup play or ./setup test) and Debian's xvfb,
# xdotool, x11-apps (xwd) and imagemagick.
set -euo pipefail
cd "$(dirname "$0")/.."
game=$(realpath "${1:-build}")/redkora
[ -x "$game" ] || { echo "no game at $game: build it first" >&2; exit 1; }
for tool in Xvfb xdotool xwd convert; do
  command -v "$tool" >/dev/null || { echo "$tool is missing" >&2; exit 1; }
done

n=70
while [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; do n=$((n + 1)); done
work=$(mktemp -d)
Xvfb ":$n" -screen 0 640x480x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $game_pid $xvfb 2>/dev/null || true; rm -rf "$work"' EXIT
export DISPLAY=":$n"
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done

ln -s "$PWD/data" "$work/data"
(cd "$work" && REDKORA_SCALE=2 exec "$game" -nointro >/dev/null) &
game_pid=$!
sleep 1.5
xdotool mousemove 320 240

keys() { # keys KEY... : one tap each, as a player types them
  for k in "$@"; do xdotool keydown "$k" sleep 0.06 keyup "$k" sleep 0.12; done
}
times() { local n=$1 k=$2; for _ in $(seq "$n"); do keys "$k"; done; }

xdotool type --delay 120 "Admiral"
keys Return
sleep 0.3
# Three ships in the eighth row, then two isles in the second to fourth.
times 7 Down; keys Right space
times 3 Right; keys space
times 3 Right; keys space
times 5 Up; keys Left space
times 4 Left; keys space
sleep 0.5
# A few shots at the computer's sea.
times 8 Down; keys space
times 2 Right; keys space
times 2 Down; keys space
times 3 Right; keys space
times 3 Down; keys space
sleep 0.8
xwd -root -silent | convert xwd:- -crop 640x480+0+0 +repage docs/screenshot.png
echo "docs/screenshot.png"
