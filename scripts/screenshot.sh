#!/usr/bin/env bash
# Saves a picture of the main window running on the simulated device to docs/main-window.png.
# The window is drawn on a virtual X display (Xvfb) with a throw-away profile, so the user's
# saved settings are neither read nor written. When xdotool is installed, the script first
# does what an operator would: a simple poll and a self-check from the Diagnostics page, six
# identification requests, one poll in plain form and "Buffer Last"; the clicks are placed by
# the window's layout under Xvfb's default fonts. Builds quorlin first, in build-shots/ or in
# BUILD_DIR. Needs xvfb and imagemagick; x11-utils (xwininfo) crops the picture to the window.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build-shots}
out=${1:-docs/main-window.png}
cmake -S . -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target quorlin
mkdir -p "$(dirname "$out")"
profile=$(mktemp -d)
trap 'rm -rf "$profile"' EXIT

export QUORLIN="$PWD/$build/app/quorlin" OUT="$(realpath -m "$out")"
XDG_CONFIG_HOME="$profile" QT_QPA_PLATFORM=xcb ASAN_OPTIONS=detect_leaks=0 \
  xvfb-run -a -s "-screen 0 1280x600x24 -dpi 96 -nolisten tcp" bash -s <<'SHOT'
set -euo pipefail
"$QUORLIN" --simulator &
quorlin=$!
trap 'kill -INT "$quorlin" 2>/dev/null || true' EXIT
if command -v xwininfo >/dev/null; then
  for _ in $(seq 100); do
    xwininfo -name Quorlin >/dev/null 2>&1 && break
    sleep 0.1
  done
fi
sleep 2
if command -v xdotool >/dev/null; then
  w=$(xdotool search --name '^Quorlin$' | head -n 1)
  click() { xdotool mousemove --window "$w" "$1" "$2" click 1; sleep 0.4; }
  click 517 43                                          # "Diagnostics"
  click 493 80; click 493 118                           # "Simple Poll", "Perform self-check"
  click 599 43                                          # "Identify"
  click 523 80; click 523 115; click 715 115            # category, product code, serial number
  click 715 150; click 715 187; click 715 80            # manufacturer, software, build code
  click 42 424                                          # "Plane"
  click 517 43; click 493 80                            # "Simple Poll" again
  click 32 8; click 66 121                              # "Options" > "Buffer Last"
  click 599 43                                          # back to "Identify"
fi
if command -v xwininfo >/dev/null; then
  geometry=$(xwininfo -name Quorlin | awk '/Absolute upper-left X/ {x=$4}
    /Absolute upper-left Y/ {y=$4} /Width/ {w=$2} /Height/ {h=$2}
    END {printf "%dx%d+%d+%d", w, h, x, y}')
  import -window root -crop "$geometry" +repage "$OUT"
else
  import -window root "$OUT"
fi
kill -INT "$quorlin"
wait "$quorlin"
trap - EXIT
SHOT
echo "$out"
