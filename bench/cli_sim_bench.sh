#!/usr/bin/env bash
# Transactions per second of a script of N simple polls (default 10,000) from quorlin-cli to
# quorlin-sim over a pseudo-terminal, and the CPU time per transaction of each process.
# The simulator runs with SIM_FLAGS (default --fast: no wire time, so that the figure is the
# cost of the two programs; SIM_FLAGS= gives the timed line of a real bus at 9600 baud).
# Usage: [SIM_FLAGS=...] bench/cli_sim_bench.sh [BUILD_DIR] [N]   (a Release build gives the
# honest figures)
set -euo pipefail
build=${1:-build-rel}
n=${2:-10000}
read -r -a sim_flags <<< "${SIM_FLAGS---fast}"
sim="$build/sim/quorlin-sim"
cli="$build/cli/quorlin-cli"
work=$(mktemp -d)
trap 'rm -rf "$work"; [ -n "${simpid:-}" ] && kill "$simpid" 2>/dev/null || true' EXIT

mkfifo "$work/control"
"$sim" "${sim_flags[@]}" < "$work/control" > "$work/sim.out" 2>&1 &
simpid=$!
exec 3> "$work/control"
for _ in $(seq 50); do [ -s "$work/sim.out" ] && break; sleep 0.1; done
port=$(head -n 1 "$work/sim.out")

awk -v n="$n" 'BEGIN { for (i = 0; i < n; ++i) print 254 }' > "$work/script.txt"
ticks=$(getconf CLK_TCK)
simcpu_before=$(awk '{print $14 + $15}' /proc/$simpid/stat)
start=$(date +%s.%N)
/usr/bin/env time -f "%U %S" -o "$work/cli.time" "$cli" --port "$port" --script "$work/script.txt" > "$work/cli.out"
end=$(date +%s.%N)
simcpu_after=$(awk '{print $14 + $15}' /proc/$simpid/stat)
echo quit >&3

ok=$(grep -c '^Poll = OK$' "$work/cli.out" || true)
read -r cli_user cli_sys < "$work/cli.time"
awk -v n="$n" -v ok="$ok" -v s="$start" -v e="$end" -v cu="$cli_user" -v cs="$cli_sys" \
    -v sb="$simcpu_before" -v sa="$simcpu_after" -v hz="$ticks" 'BEGIN {
  wall = e - s
  printf "simple polls: %d sent, %d answered OK in %.2f s: %.0f transactions/s\n", n, ok, wall, n / wall
  printf "quorlin-cli CPU: %.1f us per transaction\n", (cu + cs) / n * 1e6
  printf "quorlin-sim CPU: %.1f us per transaction\n", (sa - sb) / hz / n * 1e6
}'
