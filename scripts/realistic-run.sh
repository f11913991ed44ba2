#!/usr/bin/env bash
# A realistic run: quorlin-cli runs "Poll Accept" with decoding, verbose mode and a random key
# change after every poll (256 7) against quorlin-sim on its timed line (the wire time of a real
# bus at 9600 baud), while bills go in and faults of the line happen at random, through the
# simulator's control lines:
#   bills    bursts of one to three, types 1 to 12 stacked at once, now and then a type 13 or 14
#            held in escrow (the run routes it to the stacker)
#   late     the next reply leaves late, from half the reply time-out to 90 ms after it
#   lose     the next reply is lost on the wire (the device has acted on its request)
#   damage   the next echo comes back damaged (the device heard the request intact)
#   ignore   the device hears nothing for 50 to 600 ms
#   reset    the device resets itself (event counter 0, escrow returned), once the run has read
#            everything it holds, and a bill or two go in at once after it
#   jump     the device's event counter moves on by 1 to 255 while its events stay, once the run
#            has read everything it holds and five status events ("Stacker OK") have followed:
#            what the counter makes the run show again is no credit, and a move past five is a
#            loss the run reports (none of the device's credits is in it)
# At the end the faults stop, the run is aborted ("259"), and the code the tool ended on (its
# last "[Code]" line) is compared with the device's; a simple poll ("254") on that code must
# then be answered.
#
# It reports polls, faults injected by kind, bills stacked by the device against credit lines
# logged, events the log reported lost, how long the device kept each code, key changes the
# run could not confirm, and the code at the end. scripts/credit-check.awk then goes through
# the log in order: every bill the device stacked at once is logged in its turn or lies inside
# a loss the log reported where it fell, and no credit is logged that the device did not
# stack (escrowed bills, routed when the run gets to them, by count). Exit status 0 when that
# holds and the tool and the device ended on the same code.
#
# Usage: scripts/realistic-run.sh SECONDS [BUILD_DIR]
#   BUILD_DIR        default build
#   REALISTIC_SEED   seed of the bills and faults (default 1)
#   TIMEOUT          reply time-out of quorlin-cli in ms (default 300)
#   REALISTIC_KEEP   set: keep the logs of both programs and the control lines sent
set -euo pipefail
cd "$(dirname "$0")/.."

if [ $# -lt 1 ] || ! [[ $1 =~ ^[0-9]+$ ]]; then
  echo "usage: scripts/realistic-run.sh SECONDS [BUILD_DIR]" >&2
  exit 2
fi
duration=$1
build=${2:-build}
timeout=${TIMEOUT:-300}
sim="$build/sim/quorlin-sim"
cli="$build/cli/quorlin-cli"
for program in "$sim" "$cli"; do
  [ -x "$program" ] || { echo "realistic-run: $program is missing; build $build first" >&2; exit 2; }
done
RANDOM=${REALISTIC_SEED:-1}

work=$(mktemp -d)
simpid=
clipid=
cleanup() {
  [ -n "$clipid" ] && kill "$clipid" 2> /dev/null || true
  [ -n "$simpid" ] && kill "$simpid" 2> /dev/null || true
  if [ -n "${REALISTIC_KEEP:-}" ]; then echo "realistic-run: the files are in $work" >&2; else rm -rf "$work"; fi
}
trap cleanup EXIT
fail() {
  echo "realistic-run: $*" >&2
  echo "last lines of the log:" >&2
  tail -n 20 "$work/cli.out" >&2 || true
  echo "last control lines and answers:" >&2
  tail -n 10 "$work/sent.txt" >&2 || true
  tail -n 4 "$work/sim.out" >&2 || true
  exit 1
}

mkfifo "$work/sim.in" "$work/cli.in"
HOME=$work "$sim" < "$work/sim.in" > "$work/sim.out" 2> "$work/sim.err" &
simpid=$!
exec 3> "$work/sim.in"
for _ in $(seq 100); do [ -s "$work/sim.out" ] && break; sleep 0.1; done
port=$(head -n 1 "$work/sim.out")
[ -n "$port" ] || fail "the simulator printed no port"

HOME=$work XDG_CONFIG_HOME=$work/.config \
  "$cli" --port "$port" --encrypt 1 --timeout "$timeout" --script - \
  < "$work/cli.in" > "$work/cli.out" 2> "$work/cli.err" &
clipid=$!
exec 4> "$work/cli.in"

# Every control line is answered with one line, on standard output when accepted and on
# standard error when refused; `control` waits for that answer and leaves it in $answer
# ("refused" for a refusal).
lines_of() { wc -l < "$1"; }
answer=
control() {
  local out err waited=0
  out=$(lines_of "$work/sim.out")
  err=$(lines_of "$work/sim.err")
  echo "$1" >&3
  echo "$1" >> "$work/sent.txt"
  while [ "$(lines_of "$work/sim.out")" -le "$out" ] && [ "$(lines_of "$work/sim.err")" -le "$err" ]; do
    sleep 0.005
    waited=$((waited + 1))
    [ $waited -lt 2000 ] || fail "the simulator did not answer '$1'"
  done
  if [ "$(lines_of "$work/sim.err")" -gt "$err" ]; then
    answer=refused
  else
    answer=$(tail -n 1 "$work/sim.out")
  fi
}
# The simulator's status line, in $status; status_polls and status_escrow read two of its figures.
status=
read_status() {
  control status
  status=$answer
  [[ $status == "ok status"* ]] || fail "no status from the simulator: $status"
}
status_polls() { sed -E 's/.*; ([0-9]+) polls;.*/\1/' <<< "$status"; }
status_escrow() { sed -E 's/.*escrow ([a-z0-9]+)\)$/\1/' <<< "$status"; }
logged() { grep -c -- "^$1" "$work/cli.out" || true; }
wait_for() {  # TEXT COUNT SECONDS: until the log holds COUNT lines starting with TEXT
  local start=$SECONDS
  while [ "$(logged "$1")" -lt "$2" ]; do
    [ $((SECONDS - start)) -lt "$3" ] || return 1
    kill -0 "$clipid" 2> /dev/null || return 1
    sleep 0.02
  done
}
# The faults end and the run reads what the device holds: three more polls answered, and the
# escrow routed if there is one, unless its route was lost (the run routes a bill once, when its
# escrow event comes; the device keeps it until a reset returns it).
settle() {
  control "reply normal"
  read_status
  local target=$(($(status_polls) + 3)) start=$SECONDS
  while :; do
    read_status
    local polls
    polls=$(status_polls)
    [ "$polls" -ge "$target" ] && [ "$(status_escrow)" = empty ] && return 0
    [ "$polls" -ge $((target + 5)) ] && return 0
    [ $((SECONDS - start)) -lt 20 ] || return 1
    sleep 0.1
  done
}

echo "256 7" >&4
wait_for "Enter Bills..." 1 120 || fail "the run never started"
# The first poll only learns the event counter; a status event shows when events count.
for _ in $(seq 10); do
  control "event 10"
  wait_for "Stacker OK" 1 3 && break
done
wait_for "Stacker OK" 1 1 || fail "the run reports no events"

declare -A credited_in=()  # bills of each type stacked at once, as the device acknowledged them
declare -A faults=([late]=0 [lose]=0 [damage]=0 [ignore]=0 [reset]=0 [jump]=0)
: > "$work/stacked.txt"  # the bill types the device stacked at once, in order
: > "$work/escrowed.txt"  # the bill types held in escrow, in order, less those a reset returned
escrows=0
escrows_refused=0
bill() {  # TYPE [escrow]
  if [ "${2:-}" = escrow ]; then
    control "escrow $1"
    if [[ $answer == "ok escrow"* ]]; then
      escrows=$((escrows + 1))
      echo "$1" >> "$work/escrowed.txt"
    else
      escrows_refused=$((escrows_refused + 1))
    fi
  else
    control "credit $1"
    if ! [[ $answer == "ok credit"*"bill refused"* || $answer != "ok credit"* ]]; then
      credited_in[$1]=$((${credited_in[$1]:-0} + 1))
      echo "$1" >> "$work/stacked.txt"
    fi
  fi
}
burst() {
  local n=$((RANDOM % 3 + 1)) k
  for ((k = 0; k < n; ++k)); do bill $((RANDOM % 12 + 1)); done
  [ $((RANDOM % 4)) -eq 0 ] && bill $((RANDOM % 2 + 13)) escrow
  return 0
}

start_time=$(date +%s.%N)
read_status
polls_start=$(status_polls)
end=$((SECONDS + duration))
while [ $SECONDS -lt $end ]; do
  kill -0 "$clipid" 2> /dev/null || fail "quorlin-cli ended during the run"
  roll=$((RANDOM % 100))
  if [ $roll -lt 55 ]; then
    burst
  elif [ $roll -lt 65 ]; then
    control "late $((timeout / 2 + RANDOM % (timeout / 2 + 80)))"
    faults[late]=$((faults[late] + 1))
  elif [ $roll -lt 73 ]; then
    control lose
    faults[lose]=$((faults[lose] + 1))
  elif [ $roll -lt 81 ]; then
    control damage
    faults[damage]=$((faults[damage] + 1))
  elif [ $roll -lt 89 ]; then
    control "ignore $((50 + RANDOM % 550))"
    faults[ignore]=$((faults[ignore] + 1))
  elif [ $roll -lt 94 ]; then
    # A reset forgets the events the device has not reported yet; here it comes once the run
    # has read them all, so that every bill stacked before it is accounted for. The bills that
    # follow at once leave a counter lower than before: a reset the run can tell from a wrap.
    # (From a counter of 8 or less, a reset with a few events looks like those events counted
    # on, and from 250 on like a wrap: there the protocol cannot tell, so the run is not put
    # to it.)
    settle || fail "the run did not catch up before a reset"
    counter=$(sed -E 's/.*; counter ([0-9]+);.*/\1/' <<< "$status")
    if [ "$counter" -ge 9 ] && [ "$counter" -le 249 ]; then
      # A bill still held (its route lost) goes back to the customer.
      [ "$(status_escrow)" = empty ] || sed -i '$d' "$work/escrowed.txt"
      control reset
      faults[reset]=$((faults[reset] + 1))
      burst
    fi
  elif [ $roll -lt 97 ]; then
    # The counter moves on with nothing new behind it: the run shows again as many of the
    # device's newest events as the counter moved (five at most) and reports the rest lost.
    # Five status events first, so that what is shown again is none of the device's credits.
    settle || fail "the run did not catch up before a jump"
    for _ in 1 2 3 4 5; do control "event 10"; done
    control "jump $((RANDOM % 255 + 1))"
    faults[jump]=$((faults[jump] + 1))
  fi
  sleep "0.$(printf '%03d' $((100 + RANDOM % 400)))"
done
end_time=$(date +%s.%N)

settle || fail "the run did not catch up at the end"
read_status
polls_end=$(status_polls)
echo 259 >&4
wait_for "Finished" 1 30 || fail "the run did not finish after Abort"
echo 254 >&4
start=$SECONDS
until grep -q -e '^Poll = OK' -e '^Error' <(sed -n '/^Finished$/,$p' "$work/cli.out"); do
  [ $((SECONDS - start)) -lt 10 ] || break
  sleep 0.02
done
final_poll=$(sed -n '/^Finished$/,$p' "$work/cli.out" | grep -m1 -e '^Poll = OK' -e '^Error' || true)
exec 4>&-
cli_status=0
wait "$clipid" || cli_status=$?
clipid=
read_status
final=$status
echo quit >&3
exec 3>&-
sim_status=0
wait "$simpid" || sim_status=$?
simpid=

# The run's own names of the bill types ("Bill N = NAME", the scaling lines last), then every
# credit line turned back into its type.
awk '
  /^Bill [0-9]+ = / { n = $2; sub(/^Bill [0-9]+ = /, ""); type[$0] = n; next }
  /^Credit = / { name = $0; sub(/^Credit = /, "", name); print ((name in type) ? type[name] : "?" name) }
' "$work/cli.out" | sort -n | uniq -c > "$work/credited.txt"
field() { sed -E "s/.*$1.*/\\1/" <<< "$final"; }
stacked=$(field '; ([0-9]+) bills stacked')
code=$(field 'code ([0-9]{6});')
codes=$(field 'codes used ([0-9]+),')
median=$(field 'median ([0-9]+) ms')
longest=$(field 'longest ([0-9]+) ms')
foreign=$(field '; ([0-9]+) requests under another code')
logged_credits=$(logged "Credit = ")
# The events lost as quorlin-cli's summary on standard error counts them (none when it printed
# none), against those the log reported.
summary_lost=$({ grep -o '[0-9]* events\? lost' "$work/cli.err" || true; } | tail -n 1 | cut -d' ' -f1)
summary_lost=${summary_lost:-0}
in_doubt=$(logged "Key change not confirmed")
resolved=$(logged "Key change resolved")
failed_polls=$(logged "<<< poll comms fail >>>")
busy_polls=$(logged "<<< Acceptor busy >>>")
routes=$(logged "Route bill = OK")

# No type credited more often than the device stacked it: for 1 to 12 the bills acknowledged
# as stacked, for 13 and 14 together the escrowed bills the device stacked.
straight=0
doubled=0
for t in "${!credited_in[@]}"; do straight=$((straight + credited_in[$t])); done
while read -r n t; do
  case $t in
    13 | 14) ;;
    *) [ "$n" -le "${credited_in[$t]:-0}" ] || doubled=$((doubled + n - ${credited_in[$t]:-0})) ;;
  esac
done < "$work/credited.txt"
from_escrow=$((stacked - straight))
escrow_logged=$(awk '$2 == 13 || $2 == 14 { s += $1 } END { print s + 0 }' "$work/credited.txt")
[ "$escrow_logged" -le "$from_escrow" ] || doubled=$((doubled + escrow_logged - from_escrow))
missing=$((stacked - logged_credits))
# A bill still held at the end was never stacked.
[ "$(status_escrow)" = empty ] || sed -i '$d' "$work/escrowed.txt"
check_status=0
check=$(awk -f scripts/credit-check.awk <(cat "$work/stacked.txt" "$work/escrowed.txt") "$work/cli.out") ||
  check_status=$?
# The bills stacked from escrow as the device counts them, against the escrows the run followed.
[ "$(lines_of "$work/escrowed.txt")" -eq "$from_escrow" ] || check_status=1
lost=$(sed -nE '1s/.*events reported lost: ([0-9]+).*/\1/p' <<< "$check")
# The code the tool ended on: the last "[Code]" line (the run shows the code in use when it ends).
tool_code=$({ grep -o '^\[Code\] [0-9]*' "$work/cli.out" || true; } | tail -n 1 | cut -d' ' -f2)
same_code=no
[ "$final_poll" = "Poll = OK" ] && [ "$tool_code" = "$code" ] && same_code=yes

awk -v t0="$start_time" -v t1="$end_time" -v polls=$((polls_end - polls_start)) -v to="$timeout" \
  'BEGIN { w = t1 - t0; printf "realistic run: 256 7 for %.0f s on the timed line (9600 baud), reply time-out %d ms\npolls answered by the device: %d (%.1f per second)\n", w, to, polls, polls / w }'
echo "faults injected: late ${faults[late]}, lose ${faults[lose]}, damage ${faults[damage]}, ignore ${faults[ignore]}, reset ${faults[reset]}, jump ${faults[jump]}"
echo "failed polls logged: $failed_polls (busy: $busy_polls)"
echo "bills stacked by the device: $stacked ($from_escrow from escrow, $escrows escrowed, $escrows_refused escrows refused while one was held; routes logged: $routes)"
echo "credit lines logged: $logged_credits; more than stacked, by type: $doubled; missing: $missing; events the log reported lost: $lost (the summary on standard error: $summary_lost)"
echo "credits in the log's order (scripts/credit-check.awk): $check"
echo "device codes: $codes used, time on a code median $median ms, longest $longest ms; requests under another code: $foreign"
echo "key changes not confirmed: $in_doubt, resolved by a poll: $resolved"
echo "end: device code $code, tool code ${tool_code:-unknown}; on the same code: $same_code (${final_poll:-no answer} after the run)"
echo "exit status: quorlin-cli $cli_status (1 when events were lost or a command failed), quorlin-sim $sim_status"

[ "$check_status" -eq 0 ] && [ "$doubled" -eq 0 ] && [ "$summary_lost" = "$lost" ] &&
  [ "$same_code" = yes ] && [ "$sim_status" -eq 0 ]
