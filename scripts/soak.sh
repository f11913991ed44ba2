#!/usr/bin/env bash
# The long run: quorlin-cli runs "Poll Accept" against quorlin-sim for a chosen time while bills
# go in at random through the simulator's control lines (bursts of one to five, the most the
# device's event buffer holds between two polls; an escrowed bill closes some bursts; a random
# pause of up to 0.3 s between bursts). Then it reports:
#   - bills stacked by the device vs "Credit = ..." lines logged, and whether they are in order;
#   - escrows, routes and failed polls;
#   - resident memory of both processes at the start and the end of the polling;
#   - CPU time of each process per poll (polls counted from the bytes the simulator read from
#     the host: 5 per poll, 8 per key change, 6 per route);
#   - resident memory of both every ten minutes (every minute for runs under twenty minutes);
#   - the exit status of both (quorlin-cli's is 130, as Ctrl-C ends it); with a sanitizer build
#     (the default build-test of scripts/test.sh) a leak found at exit changes it.
# With SOAK_FAULTS=N, N bursts in a hundred are preceded by a line fault (a late, lost or
# damaged reply, a deaf spell), so that it hits the polls that report the burst; the device
# keeps its events, so no credit may be lost or doubled. A device reset or a jump of the event
# counter comes only after a burst has been credited: either throws away what the device still
# held. A burst not credited within 30 s is counted as a stall and the run goes on; the report
# then says which credits are missing or extra.
#
# Usage: scripts/soak.sh SECONDS [BUILD_DIR] [FLAGS]
#   BUILD_DIR    default build-test (AddressSanitizer and LeakSanitizer)
#   FLAGS        the argument of 256: 7 decode + verbose + key change (default), 5 without verbose
#   SOAK_SEED    seed of the bill sequence (default 1)
#   SOAK_FAULTS  bursts in a hundred preceded by a fault (default 0)
#   SOAK_FAULT_KINDS  the faults to draw from (default all but jump): late (a reply late
#                within the time-out), slow (past it), lose, damage (the echo), ignore (a deaf
#                spell) before bursts; reset and jump (of the event counter) after them.
#                A jump moves the counter on by more than the five events the device holds
#                while those stay as they were: the run reports the events lost and shows the
#                five again, as it must for a device whose counter says they are new, so credits
#                are then doubled by the device's own doing and the comparison fails.
#   SOAK_CLI_FLAGS  more options for quorlin-cli (e.g. --session-log)
# Exit status 0 when every stacked bill was credited once, in order, and both programs ended
# cleanly: quorlin-cli interrupted (130), quorlin-sim at quit (0).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/line-faults.sh

if [ $# -lt 1 ] || ! [[ $1 =~ ^[0-9]+$ ]]; then
  echo "usage: scripts/soak.sh SECONDS [BUILD_DIR] [FLAGS]" >&2
  exit 2
fi
duration=$1
build=${2:-build-test}
flags=${3:-7}
sim="$build/sim/quorlin-sim"
cli="$build/cli/quorlin-cli"
for program in "$sim" "$cli"; do
  [ -x "$program" ] || { echo "soak: $program is missing; build $build first" >&2; exit 2; }
done
RANDOM=${SOAK_SEED:-1}
faults=${SOAK_FAULTS:-0}
[[ $faults =~ ^[0-9]+$ ]] && [ "$faults" -le 100 ] ||
  { echo "soak: SOAK_FAULTS must be 0..100" >&2; exit 2; }

work=$(mktemp -d)
simpid=
clipid=
cleanup() {
  [ -n "$clipid" ] && kill "$clipid" 2> /dev/null || true
  [ -n "$simpid" ] && kill "$simpid" 2> /dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

mkfifo "$work/control"
HOME=$work "$sim" < "$work/control" > "$work/sim.out" 2> "$work/sim.err" &
simpid=$!
exec 3> "$work/control"
for _ in $(seq 100); do [ -s "$work/sim.out" ] && break; sleep 0.1; done
port=$(head -n 1 "$work/sim.out")

printf '256 %s\nwait 86400000\n' "$flags" > "$work/run.txt"
HOME=$work XDG_CONFIG_HOME=$work/.config \
  "$cli" --port "$port" --encrypt 1 ${SOAK_CLI_FLAGS:-} --script "$work/run.txt" \
  > "$work/cli.out" 2> "$work/cli.err" &
clipid=$!

count() { grep -c -- "^$1" "$work/cli.out" || true; }
# Waits until the log holds at least N lines starting with TEXT; false after SECONDS.
wait_for() {
  local text=$1 n=$2 limit=$3 start=$SECONDS
  while [ "$(count "$text")" -lt "$n" ]; do
    [ $((SECONDS - start)) -ge "$limit" ] && return 1
    kill -0 "$clipid" 2> /dev/null || return 1
    sleep 0.02
  done
}
rss() { awk '/^VmRSS/ {print $2}' "/proc/$1/status"; }
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
read_bytes() { awk '/^rchar/ {print $2}' "/proc/$1/io"; }

wait_for "Enter Bills..." 1 120 || { echo "soak: the run never started" >&2; cat "$work/cli.err" >&2; exit 1; }
# The first poll only learns the event counter; a status event shows when events are reported.
for _ in $(seq 10); do
  echo "event 10" >&3
  wait_for "Stacker OK" 1 3 && break
done
wait_for "Stacker OK" 1 1 || { echo "soak: the run reports no events" >&2; exit 1; }

rss_cli_start=$(rss "$clipid")
rss_sim_start=$(rss "$simpid")
cpu_cli_start=$(cpu_ticks "$clipid")
cpu_sim_start=$(cpu_ticks "$simpid")
read_start=$(read_bytes "$simpid")
time_start=$(date +%s.%N)

control_bytes=0
escrows=0
stalls=0
expected=()
declare -A injected=()
control() {
  echo "$1" >&3
  control_bytes=$((control_bytes + ${#1} + 1))
}
# Faults that hit the polls reporting the next burst; the device keeps its events through them.
line_fault() {
  local kinds=()
  mapfile -t kinds < <(line_fault_kinds "${SOAK_FAULT_KINDS:-late slow lose damage ignore reset}")
  [ ${#kinds[@]} -gt 0 ] || return 0
  line_fault_line "${kinds[RANDOM % ${#kinds[@]}]}" || { echo "unknown fault kind" >&2; exit 2; }
  control "$FAULT_LINE"
  injected[line]=$((${injected[line]:-0} + 1))
}
# Faults that throw away what the device held: only once nothing is pending.
device_fault() {
  local kinds=()
  for kind in ${SOAK_FAULT_KINDS:-reset}; do
    [[ $kind == reset || $kind == jump ]] && kinds+=("$kind")
  done
  [ ${#kinds[@]} -gt 0 ] || return 0
  # The next bills wait until the device has read a few polls after it (40 bytes: three rounds
  # of a poll and a key change, or eight plain polls; at most 5 s), so that the run reads the
  # new counter first: a reset followed at once by more events than the counter held before
  # looks like those events counted on.
  local from start=$SECONDS
  from=$(read_bytes "$simpid")
  case ${kinds[RANDOM % ${#kinds[@]}]} in
    reset) control reset ;;
    jump) control "jump $((RANDOM % 255 + 1))" ;;
  esac
  injected[device]=$((${injected[device]:-0} + 1))
  while [ $(($(read_bytes "$simpid") - from)) -lt 40 ] && [ $((SECONDS - start)) -lt 5 ]; do
    sleep 0.02
  done
}
if [ "$duration" -ge 1200 ]; then sample_every=600; else sample_every=60; fi
next_sample=$((SECONDS + sample_every))
samples=()
sample() {
  samples+=("$(printf '%5d s: quorlin-cli %s kB, quorlin-sim %s kB, load %s' \
    $((SECONDS - soak_start)) "$(rss "$clipid")" "$(rss "$simpid")" \
    "$(cut -d' ' -f1-3 /proc/loadavg)")")
}
soak_start=$SECONDS
sample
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
    line="credit $type"
    if [ $k -eq $((burst - 1)) ] && [ $((RANDOM % 3)) -eq 0 ]; then
      line="escrow $type"
      escrows=$((escrows + 1))
    fi
    control "$line"
    expected+=("$type")
  done
  if ! wait_for "Credit = " "${#expected[@]}" 30; then
    stalls=$((stalls + 1))
    kill -0 "$clipid" 2> /dev/null || break
  fi
  [ $((RANDOM % 100)) -lt $((faults / 4)) ] && device_fault
  sleep "$(printf '0.%03d' $((RANDOM % 300)))"
done

sample
time_end=$(date +%s.%N)
rss_cli_end=$(rss "$clipid")
rss_sim_end=$(rss "$simpid")
cpu_cli_end=$(cpu_ticks "$clipid")
cpu_sim_end=$(cpu_ticks "$simpid")
read_end=$(read_bytes "$simpid")

kill -INT "$clipid"
cli_status=0
wait "$clipid" || cli_status=$?
clipid=
echo quit >&3
exec 3>&-
sim_status=0
wait "$simpid" || sim_status=$?
simpid=

printf '%s\n' "${expected[@]}" > "$work/expected.txt"
# The run's own names of the bill types ("Bill N = NAME", the scaling lines last), then every
# credit line turned back into its type.
awk '
  /^Bill [0-9]+ = / { n = $2; sub(/^Bill [0-9]+ = /, ""); type[$0] = n; next }
  /^Credit = / { name = $0; sub(/^Credit = /, "", name); print ((name in type) ? type[name] : "?" name) }
' "$work/cli.out" > "$work/credited.txt"

stacked=${#expected[@]}
credited=$(wc -l < "$work/credited.txt")
in_order=no
cmp -s "$work/expected.txt" "$work/credited.txt" && in_order=yes
missing=$(diff "$work/expected.txt" "$work/credited.txt" | grep -c '^<' || true)
extra=$(diff "$work/expected.txt" "$work/credited.txt" | grep -c '^>' || true)
routes=$(count "Route bill = OK")
failed_polls=$(count "<<<")
errors=$(count "Error")
refused=$(grep -c refused "$work/sim.out" || true)
route_bytes=$((routes * 6))
if [ $((flags & 4)) -ne 0 ]; then per_round=13; else per_round=5; fi
polls=$(((read_end - read_start - control_bytes - route_bytes) / per_round))
ticks=$(getconf CLK_TCK)
sanitized=no
case "$(ldd "$cli" 2> /dev/null || true)" in *libasan*) sanitized=yes ;; esac

awk -v d="$duration" -v t0="$time_start" -v t1="$time_end" -v polls="$polls" -v hz="$ticks" \
    -v cc0="$cpu_cli_start" -v cc1="$cpu_cli_end" -v cs0="$cpu_sim_start" -v cs1="$cpu_sim_end" \
    -v stacked="$stacked" -v credited="$credited" -v order="$in_order" -v escrows="$escrows" \
    -v routes="$routes" -v failed="$failed_polls" -v errors="$errors" -v refused="$refused" \
    -v rc0="$rss_cli_start" -v rc1="$rss_cli_end" -v rs0="$rss_sim_start" -v rs1="$rss_sim_end" \
    -v clist="$cli_status" -v simst="$sim_status" -v san="$sanitized" -v flags="$flags" 'BEGIN {
  wall = t1 - t0
  printf "soak: 256 %d for %.0f s, %d polls (%.1f per second)\n", flags, wall, polls, polls / wall
  printf "bills stacked: %d (%d escrowed), credit lines logged: %d, in order: %s\n", stacked, escrows, credited, order
  printf "escrow routes logged: %d, failed polls: %d, error lines: %d, bills refused by the device: %d\n", routes, failed, errors, refused
  printf "quorlin-cli: RSS %d kB at start, %d kB at end; CPU %.1f us per poll (%.2f%% of a core)\n", rc0, rc1, (cc1 - cc0) / hz / polls * 1e6, (cc1 - cc0) / hz / wall * 100
  printf "quorlin-sim: RSS %d kB at start, %d kB at end; CPU %.1f us per poll\n", rs0, rs1, (cs1 - cs0) / hz / polls * 1e6
  printf "exit status: quorlin-cli %d (130: ended by Ctrl-C), quorlin-sim %d (sanitizer build: %s%s)\n", clist, simst, san, san == "yes" ? ", so those mean LeakSanitizer found no leak" : ""
}'
echo "faults injected: ${injected[line]:-0} line faults before a burst, ${injected[device]:-0} device resets or counter jumps"
echo "credits missing: $missing, extra: $extra; bursts not credited within 30 s: $stalls"
echo "memory and load during the run:"
printf '  %s\n' "${samples[@]}"
if [ "$in_order" != yes ]; then
  echo "soak: credits differ from the bills stacked (expected < > credited):" >&2
  diff "$work/expected.txt" "$work/credited.txt" | head -n 20 >&2 || true
  echo "last lines of the log:" >&2
  tail -n 20 "$work/cli.out" >&2
fi
[ -n "${SOAK_KEEP:-}" ] && cp "$work/cli.out" "$SOAK_KEEP"
[ "$stacked" -eq "$credited" ] && [ "$in_order" = yes ] &&
  [ "$cli_status" -eq 130 ] && [ "$sim_status" -eq 0 ]
