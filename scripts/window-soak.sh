#!/usr/bin/env bash
# The long run in the window: `quorlin --simulator` (the timed simulated device) on a virtual X
# display, "Poll Accept" pressed with "Verbose mode" and "Use random key change" ticked, bills
# and line faults fed at random through the simulator's control lines on the window's standard
# input (a FIFO), "Abort" pressed at the end. Then it reports:
#   - bills stacked vs "Credit = ..." lines in the session record and on screen (the log box's
#     text, selected and copied as an operator would), and whether they are in order; when
#     older lines have left the box, the screen's credits must be the record's last ones;
#   - resident memory of the window every ten minutes (every minute for runs under twenty
#     minutes), with the load of the machine;
#   - CPU time of the window per poll round, without the simulated bus's own thread (polls
#     counted from the bytes that thread read from the window: 13 per round of a poll and a key
#     change, 6 per route);
#   - screenshots of the window at the start and at the end.
# Faults (WSOAK_FAULTS bursts in a hundred, default 20): a late, lost or damaged reply or a deaf
# spell before a burst, so that it hits the polls that report it; the device keeps its events,
# so no credit may be lost or doubled. A device reset (a quarter as often) comes only after a
# burst has been credited, since it throws away what the device held. A burst not credited
# within 30 s is counted as a stall and the run goes on.
#
# Usage: scripts/window-soak.sh SECONDS [BUILD_DIR] [OUT_DIR]
#   BUILD_DIR     holds app/quorlin (default build-rel)
#   OUT_DIR       where the screenshots and the session record are kept (default: not kept)
#   WSOAK_SEED    seed of the bill and fault sequence (default 1)
#   WSOAK_FAULTS  bursts in a hundred preceded by a fault (default 20)
#   WSOAK_LOG_LINES  the log box's line limit (LogLines in the profile; default its own,
#                 100000): a small one shows the memory once the box is full
#   WSOAK_FAULT_KINDS  the faults to draw from, as scripts/soak.sh takes them (default all:
#                 late slow lose damage ignore reset)
# Needs Xvfb, xdotool, xclip and imagemagick (scripts/install-deps.sh installs them); exit
# status 77 when one is missing. The clicks are placed by the window's layout under Xvfb's
# default fonts.
# Exit status 0 when every stacked bill was credited once, in order, in the session record and
# on screen, and the window ended cleanly.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/line-faults.sh

if [ $# -lt 1 ] || ! [[ $1 =~ ^[0-9]+$ ]]; then
  echo "usage: scripts/window-soak.sh SECONDS [BUILD_DIR] [OUT_DIR]" >&2
  exit 2
fi
duration=$1
build=${2:-build-rel}
out=${3:-}
quorlin="$build/app/quorlin"
[ -x "$quorlin" ] || { echo "window-soak: $quorlin is missing; build $build first" >&2; exit 2; }
for tool in Xvfb xdotool xclip import; do
  command -v "$tool" > /dev/null || { echo "window-soak: $tool is missing" >&2; exit 77; }
done
RANDOM=${WSOAK_SEED:-1}
faults=${WSOAK_FAULTS:-20}
[[ $faults =~ ^[0-9]+$ ]] && [ "$faults" -le 100 ] ||
  { echo "window-soak: WSOAK_FAULTS must be 0..100" >&2; exit 2; }

work=$(mktemp -d)
xvfbpid=
quorlinpid=
cleanup() {
  [ -n "$quorlinpid" ] && kill "$quorlinpid" 2> /dev/null || true
  [ -n "$xvfbpid" ] && kill "$xvfbpid" 2> /dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A display of its own: Xvfb writes the number it took.
Xvfb -displayfd 5 -screen 0 1280x800x24 -dpi 96 -nolisten tcp 5> "$work/display" 2> /dev/null &
xvfbpid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "window-soak: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n 1 "$work/display")"

if [ -n "${WSOAK_LOG_LINES:-}" ]; then
  mkdir -p "$work/config/Brantmoor"
  printf '[Settings]\nLogLines=%s\n' "$WSOAK_LOG_LINES" > "$work/config/Brantmoor/Quorlin.conf"
fi
mkfifo "$work/control"
XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="$work/state" QT_QPA_PLATFORM=xcb \
  ASAN_OPTIONS=detect_leaks=0 "$quorlin" --simulator < "$work/control" \
  > "$work/quorlin.out" 2> "$work/quorlin.err" &
quorlinpid=$!
exec 3> "$work/control"
control_lines=0
control() {
  echo "$1" >&3
  control_lines=$((control_lines + 1))
}

window=
for _ in $(seq 300); do
  window=$(xdotool search --onlyvisible --name '^Quorlin$' 2> /dev/null | head -n 1 || true)
  [ -n "$window" ] && break
  kill -0 "$quorlinpid" 2> /dev/null || break
  sleep 0.1
done
[ -n "$window" ] || { echo "window-soak: the window never showed" >&2; cat "$work/quorlin.err" >&2; exit 1; }
session=
for _ in $(seq 100); do
  session=$(ls "$work"/state/quorlin/sessions/quorlin-*.log 2> /dev/null | head -n 1 || true)
  [ -n "$session" ] && break
  sleep 0.1
done
[ -n "$session" ] || { echo "window-soak: no session record" >&2; exit 1; }
sleep 1  # the first paint

# The controls, from the window's top left corner, as Qt lays them out under Xvfb's default
# fonts at 96 dpi (taken from a screenshot of the window).
poll_accept=(613 74)
abort=(722 74)
verbose=(549 117)
keychange=(549 135)
logbox=(201 209)
click() {
  xdotool mousemove --window "$window" --sync "$1" "$2" click 1
  sleep 0.3
}
shot() {
  [ -n "$out" ] || return 0
  mkdir -p "$out"
  local geometry
  geometry=$(xwininfo -id "$window" | awk '/Absolute upper-left X/ {x=$4}
    /Absolute upper-left Y/ {y=$4} /Width/ {w=$2} /Height/ {h=$2}
    END {printf "%dx%d+%d+%d", w, h, x, y}')
  import -window root -crop "$geometry" +repage "$out/$1"
}

credits() { grep -c '  Credit = ' "$session" || true; }
wait_for_credits() {
  local n=$1 limit=$2 start=$SECONDS
  while [ "$(credits)" -lt "$n" ]; do
    [ $((SECONDS - start)) -ge "$limit" ] && return 1
    kill -0 "$quorlinpid" 2> /dev/null || return 1
    sleep 0.05
  done
}
rss() { awk '/^VmRSS/ {print $2}' "/proc/$1/status"; }
# The simulated bus runs on a thread of the window's process, named so.
bus=$(grep -lx 'simulated bus' /proc/"$quorlinpid"/task/*/comm | head -n 1 | cut -d/ -f5)
[ -n "$bus" ] || { echo "window-soak: the simulated bus's thread is not named" >&2; exit 1; }
cpu_ticks() { awk '{print $14 + $15}' "/proc/$quorlinpid/stat" "/proc/$quorlinpid/task/$bus/stat" | paste -sd' ' | awk '{print $1 - $2}'; }
bus_read() { awk '/^rchar/ {print $2}' "/proc/$quorlinpid/task/$bus/io"; }

click "${verbose[@]}"
click "${keychange[@]}"
click "${poll_accept[@]}"
for _ in $(seq 100); do grep -q '  Enter Bills' "$session" && break; sleep 0.1; done
grep -q '  Enter Bills' "$session" || { echo "window-soak: the run never started" >&2; exit 1; }
# The first poll only learns the event counter; a status event shows when events are reported.
for _ in $(seq 10); do
  control "event 10"
  for _ in $(seq 30); do grep -q 'Stacker OK' "$session" && break; sleep 0.1; done
  grep -q 'Stacker OK' "$session" && break
done
grep -q 'Stacker OK' "$session" || { echo "window-soak: the run reports no events" >&2; exit 1; }
shot window-soak-start.png

rss_start=$(rss "$quorlinpid")
cpu_start=$(cpu_ticks)
read_start=$(bus_read)
time_start=$(date +%s.%N)

escrows=0
stalls=0
line_faults=0
resets=0
expected=()
fault_kinds=${WSOAK_FAULT_KINDS:-late slow lose damage ignore reset}
# Faults that hit the polls reporting the next burst; the device keeps its events through them.
line_fault() {
  local kinds=()
  mapfile -t kinds < <(line_fault_kinds "$fault_kinds")
  [ ${#kinds[@]} -gt 0 ] || return 0
  line_fault_line "${kinds[RANDOM % ${#kinds[@]}]}" || { echo "unknown fault kind" >&2; exit 2; }
  control "$FAULT_LINE"
  line_faults=$((line_faults + 1))
}
# A device reset throws away what the device held: only once a burst has been credited. The
# next bills wait until the device has read three poll rounds after it (at most 5 s), so that
# the window reads the counter of 0 first: a reset followed at once by more events than the
# counter held before looks like those events counted on.
device_reset() {
  [[ " $fault_kinds " == *" reset "* ]] || return 0
  local from start=$SECONDS
  from=$(bus_read)
  control reset
  resets=$((resets + 1))
  while [ $(($(bus_read) - from)) -lt 39 ] && [ $((SECONDS - start)) -lt 5 ]; do sleep 0.02; done
}
if [ "$duration" -ge 1200 ]; then sample_every=600; else sample_every=60; fi
samples=()
soak_start=$SECONDS
sample() {
  samples+=("$(printf '%5d s: quorlin %s kB, load %s' $((SECONDS - soak_start)) \
    "$(rss "$quorlinpid")" "$(cut -d' ' -f1-3 /proc/loadavg)")")
}
sample
next_sample=$((SECONDS + sample_every))
end=$((SECONDS + duration))
while [ $SECONDS -lt $end ]; do
  if [ $SECONDS -ge $next_sample ]; then
    sample
    next_sample=$((next_sample + sample_every))
  fi
  [ $((RANDOM % 100)) -lt "$faults" ] && line_fault
  burst=$((RANDOM % 5 + 1))
  for ((k = 0; k < burst; ++k)); do
    type=$((RANDOM % 14 + 1))
    if [ $k -eq $((burst - 1)) ] && [ $((RANDOM % 3)) -eq 0 ]; then
      control "escrow $type"
      escrows=$((escrows + 1))
    else
      control "credit $type"
    fi
    expected+=("$type")
  done
  if ! wait_for_credits "${#expected[@]}" 30; then
    stalls=$((stalls + 1))
    kill -0 "$quorlinpid" 2> /dev/null || break
  fi
  [ $((RANDOM % 100)) -lt $((faults / 4)) ] && device_reset
  sleep "$(printf '0.%03d' $((RANDOM % 300)))"
done
sample
time_end=$(date +%s.%N)
rss_end=$(rss "$quorlinpid")
cpu_end=$(cpu_ticks)
read_end=$(bus_read)

click "${abort[@]}"
for _ in $(seq 100); do grep -q '  Finished' "$session" && break; sleep 0.1; done
shot window-soak-end.png
# What the screen holds: the log box selected and copied as the operator would.
click "${logbox[@]}"
xdotool key --clearmodifiers ctrl+a ctrl+c
sleep 0.5
xclip -o -selection clipboard > "$work/screen.txt" 2> /dev/null || : > "$work/screen.txt"

kill -INT "$quorlinpid"
status=0
wait "$quorlinpid" || status=$?
quorlinpid=
exec 3>&-

printf '%s\n' "${expected[@]}" > "$work/expected.txt"
# The run's own names of the bill types, then every credit line turned back into its type.
to_types() {
  awk '
    /^Bill [0-9]+ = / { n = $2; sub(/^Bill [0-9]+ = /, ""); type[$0] = n; next }
    /^Credit = / { name = $0; sub(/^Credit = /, "", name); print ((name in type) ? type[name] : "?" name) }
  '
}
sed -E 's/^[0-9-]+ [0-9:.]+  //' "$session" > "$work/untimed.txt"
to_types < "$work/untimed.txt" > "$work/recorded.txt"
# The names may have left the screen with older lines: they come from the record.
{ grep -E '^Bill [0-9]+ = ' "$work/untimed.txt" || true; cat "$work/screen.txt"; } | to_types \
  > "$work/screen-credits.txt"
stacked=${#expected[@]}
recorded=$(wc -l < "$work/recorded.txt")
on_screen=$(wc -l < "$work/screen-credits.txt")
order() { cmp -s "$work/expected.txt" "$1" && echo yes || echo no; }
recorded_order=$(order "$work/recorded.txt")
# When older lines have left the box, its first line says so: the screen then holds the last
# credits, which must be the record's last ones.
left=$(head -n 1 "$work/screen.txt" | sed -nE 's/^\(([0-9]+) older lines have left the log box.*/\1/p')
if [ -n "$left" ]; then
  screen_order=$(tail -n "$on_screen" "$work/recorded.txt" | cmp -s - "$work/screen-credits.txt" &&
    echo "yes, the last $on_screen; $left older lines had left the box" || echo no)
else
  screen_order=$(order "$work/screen-credits.txt")
fi
missing=$(diff "$work/expected.txt" "$work/recorded.txt" | grep -c '^<' || true)
extra=$(diff "$work/expected.txt" "$work/recorded.txt" | grep -c '^>' || true)
failed=$(grep -c '<<<' "$session" || true)
lines=$(wc -l < "$session")
routes=$(grep -c '  Route bill = OK' "$session" || true)
polls=$(((read_end - read_start - routes * 6) / 13))
ticks=$(getconf CLK_TCK)
ended=$(tail -n 1 "$session" | grep -c '\[session\] ended' || true)
if [ -n "$out" ]; then cp "$session" "$out/window-soak-session.log"; fi

awk -v d="$duration" -v t0="$time_start" -v t1="$time_end" -v polls="$polls" -v hz="$ticks" \
    -v c0="$cpu_start" -v c1="$cpu_end" -v r0="$rss_start" -v r1="$rss_end" 'BEGIN {
  wall = t1 - t0
  printf "window soak: Poll Accept (decode, verbose, random key change) for %.0f s, %d poll rounds (%.1f per second)\n", wall, polls, polls / wall
  printf "quorlin: RSS %d kB at start, %d kB at end; CPU %.1f us per poll round (%.2f%% of a core)\n", r0, r1, (c1 - c0) / hz / polls * 1e6, (c1 - c0) / hz / wall * 100
}'
echo "bills stacked: $stacked ($escrows escrowed); credit lines in the session record: $recorded (in order: $recorded_order), on screen: $on_screen (in order: $screen_order)"
echo "credits missing: $missing, extra: $extra; bursts not credited within 30 s: $stalls; line faults before a burst: $line_faults, device resets after one: $resets"
echo "failed polls: $failed; session record: $lines lines, ended cleanly: $([ "$ended" -eq 1 ] && echo yes || echo no); exit status of quorlin: $status"
echo "memory and load during the run:"
printf '  %s\n' "${samples[@]}"
[ -n "$out" ] && echo "screenshots: $out/window-soak-start.png, $out/window-soak-end.png"
[ "$recorded_order" = yes ] && [[ $screen_order == yes* ]] && [ "$status" -eq 0 ] &&
  [ "$ended" -eq 1 ]
