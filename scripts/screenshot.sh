#!/usr/bin/env bash
# Saves pictures of the main window running on the simulated device: docs/main-window.png at
# the size it opens with, docs/window-minimum.png at its smallest size and docs/window-2x.png at
# its smallest size on a screen scaled twice (QT_SCALE_FACTOR=2), every page's title in sight
# in both. The window is drawn on a virtual X display (Xvfb) with a throw-away profile, so the
# user's saved settings are neither read nor written. When xdotool is installed, the script
# first does what an operator would: a simple poll and a self-check from the Diagnostics page,
# six identification requests, one poll in plain form and "Buffer Last"; the clicks are placed
# by the window's layout under Xvfb's default fonts, and the smaller pictures are taken after
# the window is shrunk to the smallest size it allows. Builds quorlin first, in build-shots/ or
# in BUILD_DIR. Needs xvfb and imagemagick; x11-utils (xwininfo, xprop) crops the pictures to
# the window and reads its smallest size.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build-shots}
cmake -S . -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target quorlin
mkdir -p docs
profile=$(mktemp -d)
trap 'rm -rf "$profile"' EXIT

export QUORLIN="$PWD/$build/app/quorlin" DOCS="$PWD/docs"
# One session of the window: SCALE is its QT_SCALE_FACTOR, SHOTS says which pictures to take.
session() {
  XDG_CONFIG_HOME="$profile" QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR="$1" SHOTS="$2" \
    ASAN_OPTIONS=detect_leaks=0 \
    xvfb-run -a -s "-screen 0 $3x24 -dpi 96 -nolisten tcp" bash -s <<'SHOT'
set -euo pipefail
"$QUORLIN" --simulator </dev/null >/dev/null &
quorlin=$!
trap 'kill -INT "$quorlin" 2>/dev/null || true' EXIT
if command -v xwininfo >/dev/null; then
  for _ in $(seq 100); do
    xwininfo -name Quorlin >/dev/null 2>&1 && break
    sleep 0.1
  done
fi
sleep 2
# The window itself, not the 1 x 1 leader window the toolkit names alike.
window() { xwininfo -root -tree | awk '/"Quorlin": \("quorlin"/ {print $1; exit}'; }
shoot() {
  if command -v xwininfo >/dev/null; then
    geometry=$(xwininfo -id "$(window)" | awk '/Absolute upper-left X/ {x=$4}
      /Absolute upper-left Y/ {y=$4} /Width/ {w=$2} /Height/ {h=$2}
      END {printf "%dx%d+%d+%d", w, h, x, y}')
    import -window root -crop "$geometry" +repage "$1"
  else
    import -window root "$1"
  fi
}
if command -v xdotool >/dev/null; then
  w=$(window)
  # Clicks in the window's own pixels, which the scale factor multiplies.
  scale=${QT_SCALE_FACTOR:-1}
  click() {
    xdotool mousemove --window "$w" $(($1 * scale)) $(($2 * scale)) click 1
    sleep 0.4
  }
  click 446 72                                          # "Diagnostics" in the page list
  click 613 74; click 613 112                           # "Simple Poll", "Perform self-check"
  click 434 88                                          # "Identify"
  click 643 74; click 643 109; click 835 109            # category, product code, serial number
  click 835 144; click 835 181; click 835 74            # manufacturer, software, build code
  click 40 411                                          # "Plane"
  click 446 72; click 613 74                            # "Simple Poll" again
  click 32 8; click 66 121                              # "Options" > "Buffer Last"
  click 434 88                                          # back to "Identify"
fi
case $SHOTS in *main*) shoot "$DOCS/main-window.png" ;; esac
if command -v xdotool >/dev/null && command -v xprop >/dev/null; then
  # Without a window manager nothing holds the window to its smallest size: read it from the
  # size hints the window gives and ask for exactly that.
  read -r width height < <(xprop -id "$w" WM_NORMAL_HINTS |
    awk '/minimum size/ {print $5, $7}')
  xdotool windowsize "$w" "$width" "$height"
  sleep 1
  case $SHOTS in *minimum*) shoot "$DOCS/window-minimum.png" ;; esac
  case $SHOTS in *2x*) shoot "$DOCS/window-2x.png" ;; esac
fi
kill -INT "$quorlin"
wait "$quorlin"
trap - EXIT
SHOT
}
session 1 "main minimum" 1280x600
session 2 "2x" 2560x1600
ls docs/main-window.png docs/window-minimum.png docs/window-2x.png
