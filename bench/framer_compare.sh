#!/usr/bin/env bash
# Frame assembly against the reference ccTalk framer of the npm package @serialport/parser-cctalk
# on the same bytes: one stream file of random frames, cut in 256-byte reads by both, with a
# digest of the frames each one cut (they must agree) and the throughput ratio.
# Usage: bench/framer_compare.sh [BUILD_DIR] [MEGABYTES]   (a Release build: build-rel)
# Needs node and npm; the package is installed under bench/node/ on first use.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-rel}
megabytes=${2:-16}
program="$build/bench/framer_compare"
[ -x "$program" ] || { echo "build the framer_compare target in $build first" >&2; exit 2; }
if [ ! -d bench/node/node_modules/@serialport/parser-cctalk ]; then
  (cd bench/node && npm ci --no-audit --no-fund --silent)
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$program" write "$work/stream.bin" "$megabytes"
cpp=$("$program" read "$work/stream.bin")
ref=$(node bench/node/framer.js "$work/stream.bin")
echo "stream: $(stat -c %s "$work/stream.bin") bytes of random frames, 256-byte reads"
echo "$cpp"
echo "$ref"
awk -v cpp="$cpp" -v ref="$ref" 'BEGIN {
  split(cpp, c, " "); ours = c[2]; digest = c[length(c)]
  n = split(ref, lines, "\n")
  for (i = 1; i <= n; ++i) {
    m = split(lines[i], f, " ")
    label = lines[i]; sub(/:.*/, "", label)
    for (k = 1; k <= m; ++k) if (f[k] == "MB/s") theirs = f[k - 1]
    same = f[m] == digest ? "same frames" : "DIFFERENT FRAMES"
    printf "CFrameAssembler / %s: %.1f times (%s)\n", label, ours / theirs, same
  }
}'
