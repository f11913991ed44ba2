#!/usr/bin/env bash
# Runs one fuzz target (or all of them, one after the other) for a given time, starting from
# its committed corpus in fuzz/corpus/NAME.
#
#   fuzz/run.sh TARGET SECONDS     TARGET: replies, framer, engine, dissector, monitor, finder,
#                                  operator_input, settings, telnet (with or without the fuzz_
#                                  prefix), or all
#
# Environment:
#   QUORLIN_FUZZ_BUILD   build folder of the fuzz targets (default build-fuzz; configured and
#                        built with clang when missing)
#   QUORLIN_FUZZ_MERGE   1: merge the new inputs that add coverage into the committed corpus
#   QUORLIN_FUZZ_JOBS    how many copies of the target to run side by side (default 1)
#
# New inputs go to a scratch folder; a crash leaves its input in the build folder
# (fuzz-artifacts/) and makes the script fail.
set -euo pipefail
cd "$(dirname "$0")/.."

targets=(replies framer engine dissector monitor finder operator_input settings telnet)
if [ $# -ne 2 ] || ! [[ $2 =~ ^[0-9]+$ ]]; then
  echo "usage: fuzz/run.sh TARGET|all SECONDS   (targets: ${targets[*]})" >&2
  exit 2
fi
seconds=$2
build=${QUORLIN_FUZZ_BUILD:-build-fuzz}
jobs=${QUORLIN_FUZZ_JOBS:-1}

if [ "$1" = all ]; then
  names=("${targets[@]}")
else
  names=("${1#fuzz_}")
fi

if [ ! -f "$build/CMakeCache.txt" ]; then
  CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQUORLIN_FUZZ=ON -DQUORLIN_GUI=OFF -DQUORLIN_TESTS=OFF > /dev/null
fi

artifacts="$build/fuzz-artifacts"
mkdir -p "$artifacts"
status=0
for name in "${names[@]}"; do
  binary="$build/fuzz/fuzz_$name"
  corpus="fuzz/corpus/$name"
  cmake --build "$build" --target "fuzz_$name" -j2 > /dev/null
  mkdir -p "$corpus"
  scratch=$(mktemp -d)
  options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
           -artifact_prefix="$artifacts/$name-")
  [ -f "fuzz/dict/$name.dict" ] && options+=(-dict="fuzz/dict/$name.dict")
  [ "$jobs" -gt 1 ] && options+=(-fork="$jobs")
  echo "== fuzz_$name for ${seconds}s from $(find "$corpus" -type f | wc -l) corpus inputs"
  if ! "$binary" "${options[@]}" "$scratch" "$corpus" 2> "$scratch.log"; then
    status=1
    grep -E '^(==|SUMMARY|.*ERROR|artifact_prefix|Test unit written)' "$scratch.log" | head -40 >&2 || true
    echo "fuzz_$name: FAILED (full log: $scratch.log)" >&2
  else
    grep -E '^stat::(number_of_executed_units|peak_rss_mb|new_units_added)' "$scratch.log" || true
    echo "fuzz_$name: no finding"
    rm -f "$scratch.log"
  fi
  if [ "${QUORLIN_FUZZ_MERGE:-0}" = 1 ]; then
    "$binary" -merge=1 "$corpus" "$scratch" 2> /dev/null || true
  fi
  rm -rf "$scratch"
done
exit $status
