# Line faults of the simulated device's timed line, shared by scripts/soak.sh and
# scripts/window-soak.sh (sourced, not run). Each draws from bash's RANDOM in the calling shell,
# so that a run's seed gives the same faults every time.

# The line faults among KINDS (words), one a line: the kinds that are not device faults.
line_fault_kinds() {
  local kind
  for kind in $1; do
    [[ $kind == reset || $kind == jump ]] || echo "$kind"
  done
}

# Sets FAULT_LINE to the control line of a fault of KIND; fails for a kind it does not know.
#   late    a reply late within the time-out     slow    a reply late past it
#   lose    a reply lost                          damage  the echo of the next request damaged
#   ignore  a deaf spell of 0.1 to 1.6 s
line_fault_line() {
  case $1 in
    late) FAULT_LINE="late $((RANDOM % 400 + 20))" ;;
    slow) FAULT_LINE="late $((RANDOM % 1000 + 1100))" ;;
    lose) FAULT_LINE=lose ;;
    damage) FAULT_LINE=damage ;;
    ignore) FAULT_LINE="ignore $((RANDOM % 1500 + 100))" ;;
    *) return 1 ;;
  esac
}
