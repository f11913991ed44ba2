#!/usr/bin/env bash
# Start-up time of the window: from starting `quorlin --simulator` to its main window being
# mapped on a virtual X display (Xvfb), with a throw-away profile. Prints the median and the
# fastest of RUNS starts.
# Usage: bench/startup_bench.sh [BUILD_DIR] [RUNS]   (a Release build: build-rel)
# Needs xvfb and xdotool.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-rel}
runs=${2:-10}
app="$PWD/$build/app/quorlin"
[ -x "$app" ] || { echo "build the quorlin target in $build first" >&2; exit 2; }
profile=$(mktemp -d)
trap 'rm -rf "$profile"' EXIT
export APP="$app" RUNS="$runs"
XDG_CONFIG_HOME="$profile" HOME="$profile" QT_QPA_PLATFORM=xcb \
  xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" bash -s <<'RUN'
set -euo pipefail
times=()
for _ in $(seq "$RUNS"); do
  start=$(date +%s%N)
  "$APP" --simulator > /dev/null 2>&1 &
  pid=$!
  until xdotool search --onlyvisible --name '^Quorlin$' > /dev/null 2>&1; do
    kill -0 "$pid" 2> /dev/null || { echo "quorlin ended before showing its window" >&2; exit 1; }
    sleep 0.005
  done
  times+=($((($(date +%s%N) - start) / 1000000)))
  kill -INT "$pid"
  wait "$pid" || true
done
printf '%s\n' "${times[@]}" | sort -n | awk -v n="$RUNS" '
  { t[NR] = $1 } END { printf "start-up to the first window: median %d ms, fastest %d ms over %d starts\n", t[int((n + 1) / 2)], t[1], n }'
RUN
