#!/usr/bin/env bash
# A script with one huge line: the time and the peak memory quorlin-cli takes to refuse it, from
# a file (a 50 MB line) and from standard input (a 32 MB line), each between two simple polls
# to quorlin-sim. A line is held to 4096 bytes, so both figures should stay flat however long
# the line.
# Usage: bench/long_line_bench.sh [BUILD_DIR] [FILE_MB] [STDIN_MB]   (a Release build: build-rel)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-rel}
file_mb=${2:-50}
stdin_mb=${3:-32}
sim="$build/sim/quorlin-sim"
cli="$build/cli/quorlin-cli"
[ -x "$cli" ] && [ -x "$sim" ] || { echo "build quorlin-cli and quorlin-sim in $build first" >&2; exit 2; }
work=$(mktemp -d)
simpid=
trap 'kill $simpid 2>/dev/null || true; rm -rf "$work"' EXIT
HOME=$work "$sim" --fast < /dev/null > "$work/sim.out" 2>&1 &
simpid=$!
for _ in $(seq 100); do [ -s "$work/sim.out" ] && break; sleep 0.1; done
port=$(head -n 1 "$work/sim.out")

script() {  # one long line of $1 MB between two polls
  printf '254\n'
  head -c "$(($1 * 1024 * 1024))" /dev/zero | tr '\0' x
  printf '\n254\n'
}
measure() {  # label, then the command's words; prints seconds and peak resident memory
  local label=$1
  shift
  /usr/bin/time -f '%e %M' -o "$work/time" "$@" > "$work/out" 2> "$work/err" || true
  read -r seconds kbytes < <(tail -n 1 "$work/time")
  polls=$(grep -c 'Poll = OK' "$work/out" || true)
  printf '%s: %s s, peak %d MB resident, %s polls answered, %s\n' "$label" "$seconds" \
    $((kbytes / 1024)) "$polls" "$(grep -o 'script line [0-9]* is longer[^;]*' "$work/err")"
}
script "$file_mb" > "$work/long.txt"
measure "a ${file_mb} MB line in a script file" \
  env HOME="$work" "$cli" --port "$port" --script "$work/long.txt"
script "$stdin_mb" > "$work/stdin.txt"
measure "a ${stdin_mb} MB line on standard input" \
  sh -c 'exec env HOME="$1" "$2" --port "$3" --script - < "$4"' sh "$work" "$cli" "$port" \
  "$work/stdin.txt"
