#!/usr/bin/env bash
# The bash completion against the programs themselves: every option their --help names is
# offered, a value is completed from what the option takes (choices, files, the ports present,
# among them the pseudo-terminal of a running quorlin-sim), and a number is left to the user.
#
#   completion_test.sh COMPLETION QUORLIN-CLI QUORLIN-SIM [QUORLIN]
set -euo pipefail
completion=$1 cli=$2 sim=$3 window=${4:-}
source "$completion"
export ASAN_OPTIONS=detect_leaks=0
fail=0

# complete WORD... : the words typed, the last one being completed; prints the offers.
complete_words() {
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    _quorlin
    printf '%s\n' "${COMPREPLY[@]}" | sort
}

expect() {  # expect DESCRIPTION WANTED-LINES ACTUAL-LINES
    if [[ $2 != "$3" ]]; then
        printf 'FAIL: %s\n  wanted: %s\n  got:    %s\n' "$1" "${2//$'\n'/ }" "${3//$'\n'/ }"
        fail=1
    fi
}

offers() {  # offers DESCRIPTION WANTED-LINE ACTUAL-LINES: WANTED-LINE is among them
    if ! grep -qxF -e "$2" <<<"$3"; then
        printf 'FAIL: %s: %s not offered (got: %s)\n' "$1" "$2" "${3//$'\n'/ }"
        fail=1
    fi
}

for program in "$cli" "$sim" ${window:+"$window"}; do
    offered=$(complete_words "$program" --)
    for option in $(ASAN_OPTIONS=detect_leaks=0 "$program" --help | grep -o -e '--[A-Za-z0-9][A-Za-z0-9-]*' | sort -u); do
        offers "$(basename "$program") --" "$option" "$offered"
    done
done

# Each option once, however often the help names it.
for program in "$cli" "$sim" ${window:+"$window"}; do
    expect "$(basename "$program") offers each option once" "" \
        "$(complete_words "$program" -- | uniq -d)"
done

# quorlin-cli's commands, by name and by code, from its own --list-commands; only where the
# command goes, not after it nor as an option's value.
commands=$(ASAN_OPTIONS=detect_leaks=0 "$cli" --list-commands)
expect "every command by name" "$(awk '{print $2}' <<<"$commands" | sort)" \
    "$(complete_words "$cli" '' | grep -v -- '^-')"
expect "a name" "simple-poll" "$(complete_words "$cli" simple-p)"
expect "names by their start" $'request-bill-id\nrequest-bill-operating-mode\nrequest-bill-position' \
    "$(complete_words "$cli" --port /dev/null request-bill)"
expect "codes by their start" $'25\n250\n251\n252\n253\n254\n256\n257\n258\n259' \
    "$(complete_words "$cli" 25)"
expect "a name after options with values" "modify-inhibit-status" \
    "$(complete_words "$cli" --mask 3fff --port = /dev/null modify-in)"
expect "no name after the command" "" "$(complete_words "$cli" 254 simple-p)"
expect "no name as an option's value" "" "$(complete_words "$cli" --unit simple-p)"
expect "no command for the simulator" "" "$(complete_words "$sim" simple-p)"

# --find-ports: the ports quorlin-cli lists, or all; after a comma the next port, without all
# and without the ports already typed.
listed=$(ASAN_OPTIONS=detect_leaks=0 "$cli" --list-ports | cut -f1)
expect "--find-ports" "$(printf '%s\n' $listed all | sort)" \
    "$(complete_words "$cli" --find --find-ports '')"
expect "--find-ports after a comma" "$(printf '/dev/null,%s\n' $listed | sort)" \
    "$(complete_words "$cli" --find --find-ports /dev/null,)"
if [[ -n $listed ]]; then
    first=$(head -n1 <<<"$listed")
    offered=$(complete_words "$cli" --find-ports "$first,")
    if grep -qxF -e "$first,$first" <<<"$offered"; then
        echo "FAIL: --find-ports offers $first again after it"
        fail=1
    fi
fi

expect "a prefix" "--port" "$(complete_words "$cli" --po)"
expect "choices" $'0\n1' "$(complete_words "$cli" --encrypt '')"
expect "a number" "" "$(complete_words "$cli" --baud '')"
expect "a device server's scheme" "rfc2217://" "$(complete_words "$cli" --port rf)"
expect "raw TCP's scheme" "tcp://" "$(complete_words "$cli" --port tc)"

files=$(mktemp -d)
trap 'rm -rf "$files"' EXIT
touch "$files/tour.txt" "$files/other.txt"
expect "a file" "$files/tour.txt" "$(complete_words "$cli" --script "$files/to")"
expect "a device file" "$files/tour.txt" "$(complete_words "$sim" --device "$files/to")"
expect "sim choices" $'crc16\nsum8' "$(complete_words "$sim" --checksum '')"

# A running simulator's pseudo-terminal is offered as a port, with or without '='.
coproc SIM { exec "$sim"; }
sim_pid=$SIM_PID
read -r port <&"${SIM[0]}" || port=
if [[ $port != /dev/pts/* ]]; then
    echo "FAIL: quorlin-sim printed no port ($port)"
    fail=1
else
    offers "--port" "$port" "$(complete_words "$cli" --port /dev/pts/)"
    offers "--port=" "$port" "$(complete_words "$cli" --port = '')"
    [[ -z $window ]] || offers "quorlin --port" "$port" "$(complete_words "$window" --port '')"
fi
echo quit >&"${SIM[1]}"
wait "$sim_pid" || true

((fail == 0)) && echo "completion: all cases pass"
exit "$fail"
