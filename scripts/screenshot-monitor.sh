#!/usr/bin/env bash
# Saves a picture of the monitor window to docs/monitor-window.png: quorlin's "Monitor..."
# listening to the tap of quorlin-sim while quorlin-cli, another host on the simulated bus,
# sends a few commands. Drawn on a virtual X display (Xvfb) with a throw-away profile; the
# window opens the monitor from its menu and starts it from the keyboard, as an operator
# would. Builds the three programs first, in build-shots/ or in BUILD_DIR. Needs xvfb,
# xdotool, imagemagick and x11-utils (xwininfo, to crop the picture to the monitor).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build-shots}
out=${1:-docs/monitor-window.png}
cmake -S . -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target quorlin quorlin-cli quorlin-sim
mkdir -p "$(dirname "$out")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

export BUILD="$PWD/$build" OUT="$(realpath -m "$out")" WORK="$work" \
  SHRINK="$PWD/scripts/shrink-png.sh"
XDG_CONFIG_HOME="$work" HOME="$work" QT_QPA_PLATFORM=xcb ASAN_OPTIONS=detect_leaks=0 \
  xvfb-run -a -s "-screen 0 1280x800x24 -dpi 96 -nolisten tcp" bash -s <<'SHOT'
set -euo pipefail
mkfifo "$WORK/control"
"$BUILD/sim/quorlin-sim" --tap > "$WORK/sim.txt" < "$WORK/control" &
sim=$!
exec 3> "$WORK/control"                  # its control lines; it runs until quit
until [ "$(wc -l < "$WORK/sim.txt")" -ge 2 ]; do sleep 0.1; done
port=$(sed -n 1p "$WORK/sim.txt")
tap=$(sed -n 2p "$WORK/sim.txt")

# The window's own port is left unopened: the bus belongs to the other host here.
"$BUILD/app/quorlin" --port /dev/quorlin-no-port &
quorlin=$!
trap 'kill -INT "$quorlin" 2>/dev/null || true; { echo quit >&3; } 2>/dev/null || true; exec 3>&-; wait "$sim" || true' EXIT
until xwininfo -name Quorlin >/dev/null 2>&1; do sleep 0.1; done
sleep 1
w=$(xdotool search --name '^Quorlin$' | head -n 1)
xdotool mousemove --window "$w" 103 8 click 1; sleep 0.4           # "Device"
xdotool key m; sleep 1                                             # "Monitor..."
until xwininfo -name 'Quorlin - Monitor' >/dev/null 2>&1; do sleep 0.1; done
sleep 0.5
xdotool key ctrl+a; xdotool type --delay 20 "$tap"                 # the port
xdotool key Tab Tab Tab Tab Tab space; sleep 0.5                   # "Listen"

for code in 254 246 245 244 241 242 192; do
  "$BUILD/cli/quorlin-cli" --port "$port" --encrypt 1 "$code" > /dev/null
done
echo "reply corrupt" >&3
"$BUILD/cli/quorlin-cli" --port "$port" --encrypt 1 254 > /dev/null || true
echo "reply normal" >&3
"$BUILD/cli/quorlin-cli" --port "$port" --encrypt 1 254 > /dev/null
sleep 1

geometry=$(xwininfo -name 'Quorlin - Monitor' | awk '/Absolute upper-left X/ {x=$4}
  /Absolute upper-left Y/ {y=$4} /Width/ {w=$2} /Height/ {h=$2}
  END {printf "%dx%d+%d+%d", w, h, x, y}')
import -window root -crop "$geometry" +repage "$OUT"
"$SHRINK" "$OUT"
SHOT
echo "$out"
