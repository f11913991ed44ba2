#!/usr/bin/env bash
# CPU use of quorlin-cli (and quorlin-sim) during an idle "Poll Accept" run: no bills, polling
# every 100 ms, measured over SECONDS once the run polls ("Enter Bills..."), once without and
# once with random key change (a key change after every poll doubles the transactions).
# Polls are counted from the bytes the simulator read from the host (5 per poll, 8 per key
# change).
# Usage: bench/idle_poll_bench.sh [BUILD_DIR] [SECONDS]   (a Release build gives the honest figures)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-rel}
seconds=${2:-30}
sim="$build/sim/quorlin-sim"
cli="$build/cli/quorlin-cli"
work=$(mktemp -d)
simpid=
clipid=
trap 'kill $clipid $simpid 2>/dev/null || true; rm -rf "$work"' EXIT
ticks=$(getconf CLK_TCK)
cpu() { awk '{print $14 + $15}' "/proc/$1/stat"; }
rchar() { awk '/^rchar/ {print $2}' "/proc/$1/io"; }

run() {
  local flags=$1 label=$2 per_poll=$3
  rm -f "$work/control"
  mkfifo "$work/control"
  HOME=$work "$sim" < "$work/control" > "$work/sim.out" 2>&1 &
  simpid=$!
  exec 3> "$work/control"
  for _ in $(seq 100); do [ -s "$work/sim.out" ] && break; sleep 0.1; done
  printf '256 %s\nwait 86400000\n' "$flags" > "$work/run.txt"
  HOME=$work XDG_CONFIG_HOME=$work/.config "$cli" --port "$(head -n 1 "$work/sim.out")" \
    --script "$work/run.txt" > "$work/cli.out" 2>&1 &
  clipid=$!
  for _ in $(seq 600); do grep -qs '^Enter Bills' "$work/cli.out" && break; sleep 0.1; done
  sleep 1  # past the first polls
  local c0 s0 r0 t0 c1 s1 r1 t1
  c0=$(cpu "$clipid"); s0=$(cpu "$simpid"); r0=$(rchar "$simpid"); t0=$(date +%s.%N)
  sleep "$seconds"
  c1=$(cpu "$clipid"); s1=$(cpu "$simpid"); r1=$(rchar "$simpid"); t1=$(date +%s.%N)
  kill -INT "$clipid"; wait "$clipid" || true; clipid=
  echo quit >&3; exec 3>&-; wait "$simpid" || true; simpid=
  awk -v label="$label" -v c="$((c1 - c0))" -v s="$((s1 - s0))" -v hz="$ticks" \
      -v polls="$(((r1 - r0) / per_poll))" -v t0="$t0" -v t1="$t1" 'BEGIN {
    wall = t1 - t0
    printf "idle poll-accept, %s: %.0f s, %d polls (%.1f/s); quorlin-cli CPU %.2f%% of a core, %.0f us per poll; quorlin-sim %.2f%%\n",
      label, wall, polls, polls / wall, c / hz / wall * 100, c / hz / polls * 1e6, s / hz / wall * 100
  }'
}

run 1 "no key change (256 1)" 5
run 5 "key change after every poll (256 5)" 13
