#!/usr/bin/env bash
# How long quorlin-cli --find takes on one port at one speed, against quorlin-sim set up the
# ways a first bench goes wrong, and on a bus where nothing answers: wall time of the search and
# the number of tries it made (its progress lines).
# Usage: bench/find_bench.sh [BUILD_DIR] [TIMEOUT_MS]   (TIMEOUT_MS: the reply time-out given
# to the search, which shortens each try below 250 ms; default: none)
set -euo pipefail
build=${1:-build-rel}
timeout=${2:-}
sim="$build/sim/quorlin-sim"
cli="$build/cli/quorlin-cli"
work=$(mktemp -d)
trap '{ echo quit >&3; } 2>/dev/null || true; exec 3>&- 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT
extra=()
[ -n "$timeout" ] && extra=(--timeout "$timeout")

run() {  # label, then the simulator's options; "silent" sends the control line first
  local label=$1
  shift
  local control=()
  if [ "${1:-}" = silent ]; then control=("reply silent"); shift; fi
  mkfifo "$work/control"
  "$sim" "$@" > "$work/sim.out" 2>&1 < "$work/control" &
  exec 3> "$work/control"
  until [ -s "$work/sim.out" ]; do sleep 0.05; done
  port=$(head -n 1 "$work/sim.out")
  for line in "${control[@]}"; do echo "$line" >&3; done
  [ ${#control[@]} -eq 0 ] || until [ "$(wc -l < "$work/sim.out")" -ge 2 ]; do sleep 0.05; done
  local start end
  start=$(date +%s.%N)
  "$cli" --port "$port" "${extra[@]}" --find > "$work/out" 2> "$work/err" || true
  end=$(date +%s.%N)
  echo quit >&3
  exec 3>&-
  wait
  rm -f "$work/control"
  awk -v l="$label" -v s="$start" -v e="$end" -v n="$(wc -l < "$work/err")" \
      -v a="$(tail -n 1 "$work/out")" \
      'BEGIN { printf "%-28s %6.2f s  %3d tries  %s\n", l, e - s, n, a }'
}

run "as configured" --fast
run "another address (2)" --fast --address 2
run "another code" --fast --code 123456
run "no echo" --fast --no-echo
run "device silent, echo" silent --fast
run "as configured, timed line" 
