#!/usr/bin/env bash
# Saves pictures of the main window on the simulated device during a bill-acceptance run, the
# log at its newest line: docs/main-window.png at the size it opens with, docs/window-minimum.png
# at its smallest size and docs/window-2x.png at its smallest size on a screen scaled twice
# (QT_SCALE_FACTOR=2), every page's title in sight in both. The window is drawn on a virtual X
# display (Xvfb) with a throw-away profile, so the user's saved settings are neither read nor
# written. It first does what an operator would: a simple poll and a self-check from the
# Diagnostics page, six identification requests, a poll in plain form and "Device" > "Buffer
# Last", then "Poll Accept" on the Accept page while bills go into the simulated device (its
# control lines, on the window's standard input). The clicks are placed by the window's layout
# under Xvfb's default fonts; the smaller pictures are taken after the window is shrunk to the
# smallest size it allows. Builds quorlin first, in build-shots/ or in BUILD_DIR. Needs xvfb,
# xdotool, imagemagick and x11-utils (xwininfo, xprop). Leak reports are off (the X libraries
# keep a few buffers to the end of the process).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build-shots}
cmake -S . -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target quorlin
mkdir -p docs
profile=$(mktemp -d)
trap 'rm -rf "$profile"' EXIT

export QUORLIN="$PWD/$build/app/quorlin" DOCS="$PWD/docs" SHRINK="$PWD/scripts/shrink-png.sh"
# One session of the window: SCALE is its QT_SCALE_FACTOR, SHOTS says which pictures to take.
session() {
  work=$(mktemp -d)
  XDG_CONFIG_HOME="$profile" XDG_STATE_HOME="$profile/state" QT_QPA_PLATFORM=xcb \
    QT_SCALE_FACTOR="$1" SHOTS="$2" WORK="$work" ASAN_OPTIONS=detect_leaks=0 \
    xvfb-run -a -s "-screen 0 $3x24 -dpi 96 -nolisten tcp" bash -s <<'SHOT'
set -euo pipefail
mkfifo "$WORK/controls"
"$QUORLIN" --simulator <"$WORK/controls" >/dev/null &
quorlin=$!
exec 3>"$WORK/controls"  # the simulated device's control lines
trap 'kill -INT "$quorlin" 2>/dev/null || true; exec 3>&-' EXIT
for _ in $(seq 100); do
  xwininfo -name Quorlin >/dev/null 2>&1 && break
  sleep 0.1
done
sleep 2
# The window itself, not the 1 x 1 leader window the toolkit names alike.
window() { xwininfo -root -tree | awk '/"Quorlin": \("quorlin"/ {print $1; exit}'; }
shoot() {
  geometry=$(xwininfo -id "$(window)" | awk '/Absolute upper-left X/ {x=$4}
    /Absolute upper-left Y/ {y=$4} /Width/ {w=$2} /Height/ {h=$2}
    END {printf "%dx%d+%d+%d", w, h, x, y}')
  import -window root -crop "$geometry" +repage "$1"
  "$SHRINK" "$1"
}
w=$(window)
# Clicks in the window's own pixels, which the scale factor multiplies.
scale=${QT_SCALE_FACTOR:-1}
click() {
  xdotool mousemove --window "$w" $(($1 * scale)) $(($2 * scale)) click 1
  sleep 0.4
}
click 447 72                                          # "Diagnostics" in the page list
click 613 74; click 613 112                           # "Simple Poll", "Perform self-check"
click 447 88                                          # "Identify"
click 643 74; click 643 109; click 835 109            # category, product code, serial number
click 835 144; click 835 181; click 835 74            # manufacturer, software, build code
click 40 439                                          # "Plane"
click 447 72; click 613 74                            # "Simple Poll" again
click 103 8; xdotool key b; sleep 0.4                 # "Device" > "Buffer Last"
click 103 439                                         # "Translate"
click 447 56; click 613 74                            # "Accept", "Poll Accept"
sleep 2
for bill in 1 3 2 1 4 3 1; do                         # bills into the simulated device
  echo "credit $bill" >&3
  sleep 0.7
done
case $SHOTS in *main*) shoot "$DOCS/main-window.png" ;; esac
# Without a window manager nothing holds the window to its smallest size: read it from the
# size hints the window gives and ask for exactly that.
read -r width height < <(xprop -id "$w" WM_NORMAL_HINTS | awk '/minimum size/ {print $5, $7}')
xdotool windowsize "$w" "$width" "$height"
sleep 1
echo "credit 2" >&3
sleep 1
case $SHOTS in *minimum*) shoot "$DOCS/window-minimum.png" ;; esac
case $SHOTS in *2x*) shoot "$DOCS/window-2x.png" ;; esac
kill -INT "$quorlin"
wait "$quorlin" || true
trap - EXIT
SHOT
  rm -rf "$work"
}
session 1 "main minimum" 1280x600
session 2 "2x" 2560x1600
ls docs/main-window.png docs/window-minimum.png docs/window-2x.png
