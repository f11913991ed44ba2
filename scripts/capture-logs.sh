#!/usr/bin/env bash
# Runs a fixed set of scripts through quorlin-cli against quorlin-sim and writes each log to
# OUT_DIR, so that two builds can be compared byte for byte (diff -r of two OUT_DIRs).
# Usage: scripts/capture-logs.sh BUILD_DIR OUT_DIR
set -euo pipefail
build=$1
out=$2
here=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$out"
cli=$build/cli/quorlin-cli
sim=$build/sim/quorlin-sim
extra_sim=()
"$sim" --help 2>&1 | grep -q -- '--fast' && extra_sim=(--fast)

run() {  # name, then quorlin-cli arguments after --port
    local name=$1
    shift
    local fifo
    fifo=$(mktemp -u)
    mkfifo "$fifo"
    "$sim" "${extra_sim[@]}" <"$fifo" >"$out/$name.sim" 2>&1 &
    local simpid=$!
    exec 9>"$fifo"
    local port=""
    for _ in $(seq 1 100); do
        port=$(head -n1 "$out/$name.sim" 2>/dev/null || true)
        [ -n "$port" ] && break
        sleep 0.05
    done
    set +e
    HOME=$(mktemp -d) "$cli" --port "$port" "$@" >"$out/$name.log" 2>"$out/$name.err"
    echo "exit $?" >>"$out/$name.err"
    set -e
    echo quit >&9
    exec 9>&-
    wait "$simpid" || true
    rm -f "$fifo" "$out/$name.sim"
}

run tour-translate --script "$here/examples/tour.txt"
run tour-plain --plain --script "$here/examples/tour.txt"
run run-accept --script - <<<$'256 3\nwait 500\n259'
run run-accept-plain --plain --script - <<<$'256 1\nwait 500\n259'
run repeat-poll --script - <<<$'257\nwait 300\n259'
run bad-country 155 X
run inhibit-mask --mask 00FF 231
run recycler --pump "01 02 03 04 05 06 07 08" --script - <<<$'22\n23\n24\n25\n26\n29\n27 12345678'
