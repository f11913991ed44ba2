#!/usr/bin/env bash
# How long quorlin-cli --find takes on one port and speed against the timed quorlin-sim, for a
# device at the usual and at other addresses, in either checksum, with and without echo and
# encryption, and where nothing can be talked to; each case's median wall time of RUNS searches
# beside its floor: the same tries at the protocol's least (a silent poll: its request and the
# 50 ms a device may take to start; an answer: request, the simulator's 5 ms turnaround and the
# reply; the address poll: its four requests and the 1.2 s the devices that answer it do not
# listen), and the goal (0.3 s as configured, 3 s for a device elsewhere). The start-up of
# quorlin-cli itself (its median for --version) is printed apart.
# Usage: bench/find_bench.sh [BUILD_DIR] [RUNS]
set -euo pipefail
build=${1:-build-rel}
runs=${2:-3}
sim="$build/sim/quorlin-sim"
cli="$build/cli/quorlin-cli"
work=$(mktemp -d)
trap '{ echo quit >&3; } 2>/dev/null || true; exec 3>&- 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT
export HOME=$work XDG_CONFIG_HOME=$work/.config

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

now() { date +%s.%N; }

# The floor of the tries in a search's progress lines (standard error, a line each).
floor_of() {
  awk '
    function bytes(n, baud) { return n * 10000 / baud }  # ms
    {
      baud = $0; sub(/.* at /, "", baud); sub(/ baud.*/, "", baud); baud += 0
      if ($0 ~ /address poll/) { t += bytes(20, baud) + 1200; last = ""; next }
      if ($0 ~ /simple poll again/) { t += bytes(5, baud) + 5 + bytes(5, baud); next }
      if ($0 ~ /simple poll/) { t += bytes(5, baud) + 50; last = baud; next }
      if ($0 ~ /asking/) {
        if (last != "") { t += 5 - 50 + bytes(5, last); last = "" }  # that poll was answered
        n = $0 ~ /manufacturer/ ? 3 : $0 ~ /category/ ? 14 : 6
        t += bytes(5, baud) + 5 + bytes(5 + n, baud)
      }
    }
    END { printf "%.2f", t / 1000 }' "$1"
}

run() {  # label, goal (s or -), find options, then the simulator's options ("silent" first:
         # the device is told to keep quiet)
  local label=$1 goal=$2 findopts=$3
  shift 3
  local control=()
  if [ "${1:-}" = silent ]; then control=("reply silent"); shift; fi
  local times=() tries=0 advice= floor=
  for _ in $(seq "$runs"); do
    mkfifo "$work/control"
    "$sim" "$@" > "$work/sim.out" 2> /dev/null < "$work/control" &
    exec 3> "$work/control"
    until [ -s "$work/sim.out" ]; do sleep 0.02; done
    local port
    port=$(head -n 1 "$work/sim.out")
    for line in "${control[@]}"; do echo "$line" >&3; done
    [ ${#control[@]} -eq 0 ] || until [ "$(wc -l < "$work/sim.out")" -ge 2 ]; do sleep 0.02; done
    local start end
    start=$(now)
    # shellcheck disable=SC2086
    "$cli" --port "$port" --find $findopts > "$work/out" 2> "$work/err" || true
    end=$(now)
    echo quit >&3
    exec 3>&-
    wait
    rm -f "$work/control"
    times+=("$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f", e - s }')")
    tries=$(wc -l < "$work/err")
    floor=$(floor_of "$work/err")
    advice=$(tail -n 1 "$work/out" | sed "s#$port#PORT#" | cut -c 9-70)
  done
  local m
  m=$(printf '%s\n' "${times[@]}" | median)
  printf '| %s | %.2f s | %s s | %s | %s | %s |\n' "$label" "$m" "$floor" "$tries" \
    "$( [ "$goal" = - ] && echo - || echo "$goal s" )" "$advice"
}

startup=()
for _ in $(seq "$runs"); do
  s=$(now); "$cli" --version > /dev/null; e=$(now)
  startup+=("$(awk -v s="$s" -v e="$e" 'BEGIN { printf "%.3f", e - s }')")
done
echo "quorlin-cli start-up (--version), median of $runs: $(printf '%s\n' "${startup[@]}" | median) s"
echo
echo "| Simulator (9600 baud, timed) | Search, median of $runs | Floor | Tries | Goal | Advice |"
echo "|---|---|---|---|---|---|"
run "as configured" 0.3 ""
run "encryption off (\`--encrypt 0\`)" 3 "" --encrypt 0
run "no echo (\`--no-echo\`)" 3 "" --no-echo
run "address 2" 3 "" --address 2
run "address 100, no echo" 3 "" --address 100 --no-echo
run "address 255, encryption off" 3 "" --address 255 --encrypt 0
run "8-bit checksum at 3" 3 "" --checksum sum8 --encrypt 0 --address 3
run "8-bit checksum at 100, no echo" 3 "" --checksum sum8 --encrypt 0 --address 100 --no-echo
run "8-bit checksum at 255, encrypted" 3 "" --checksum sum8 --address 255
run "another code (\`--code 123456\`)" - "" --code 123456
run "device silent, interface echoes" - "" silent
run "devices at 19200, \`--find-bauds all\`" - "--find-bauds all" --baud 19200
