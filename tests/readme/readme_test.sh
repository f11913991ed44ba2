#!/usr/bin/env bash
# Runs every shell block of the README as it is written, against the simulator, and compares
# what the commands print with what the README shows.
#
#   readme_test.sh README QUORLIN-CLI QUORLIN-SIM EXAMPLES-DIR
#
# How the README is read:
#   - Only blocks fenced as ```sh run. A block whose first command starts with "scripts/" or
#     "sudo " builds, installs or tests the project and is left out: it is what runs this test.
#   - In a block with "$ " prompts each prompted line is a command (a line ending in "\" goes on
#     on the next one); the lines after it, up to the next prompt, are what it prints, standard
#     output and standard error together as a terminal shows them. A shown line "..." stands for
#     any number of lines. A command ending in "&" runs in the background and what it prints is
#     not compared. Every other command must exit with status 0 (a README line that shows a
#     failure adds `|| echo "exit $?"`).
#   - A block without prompts is one script: it runs in a shell of its own and must exit 0.
#   - The blocks run in order in one shell, so variables, files and background jobs carry over
#     from one block to the next. The working folder holds build/cli/quorlin-cli,
#     build/sim/quorlin-sim (the programs under test) and examples/; HOME is a folder of its
#     own, so no saved settings of this machine take part.
#   - A command that starts the simulator in the background says in its comment which example
#     port stands for the one it prints ("quorlin-sim &   # prints e.g. /dev/pts/3"); from then on
#     that "/dev/pts/N" in a command or a shown line is replaced by the simulator's real port.
#     This is the one change made to the README's text.
shopt -s extglob
_rt_readme=$(realpath "$1") _rt_cli=$(realpath "$2") _rt_sim=$(realpath "$3")
_rt_examples=$(realpath "$4")
_rt_work=$(mktemp -d)
_rt_fail=0
declare -A _rt_portmap  # example port number -> the simulator's port

_rt_cleanup() {
    local job
    for job in $(jobs -p); do kill "$job" 2>/dev/null; done
    wait 2>/dev/null
    rm -rf "$_rt_work"
}
trap _rt_cleanup EXIT

mkdir -p "$_rt_work/build/cli" "$_rt_work/build/sim" "$_rt_work/home"
ln -s "$_rt_cli" "$_rt_work/build/cli/quorlin-cli"
ln -s "$_rt_sim" "$_rt_work/build/sim/quorlin-sim"
ln -s "$_rt_examples" "$_rt_work/examples"
export HOME="$_rt_work/home" XDG_CONFIG_HOME="$_rt_work/home/.config"

_rt_failed() {
    printf 'FAIL: README line %s: %s\n' "$1" "$2"
    _rt_fail=1
}

# The example's ports, as the simulators': all at once, so that one replaced port is never taken
# for another example's.
_rt_ports() {
    local pairs= number
    for number in "${!_rt_portmap[@]}"; do pairs+="$number=${_rt_portmap[$number]} "; done
    printf '%s\n' "$1" | awk -v pairs="$pairs" '
        BEGIN {
            n = split(pairs, list, " ")
            for (i = 1; i <= n; i++) {
                eq = index(list[i], "=")
                port[substr(list[i], 1, eq - 1)] = substr(list[i], eq + 1)
            }
        }
        {
            out = ""
            while (match($0, /\/dev\/pts\/[0-9]+/)) {
                number = substr($0, RSTART + 9, RLENGTH - 9)
                out = out substr($0, 1, RSTART - 1) \
                      (number in port ? port[number] : substr($0, RSTART, RLENGTH))
                $0 = substr($0, RSTART + RLENGTH)
            }
            print out $0
        }'
}

# _rt_matches EXPECTED-FILE ACTUAL-FILE: the lines match, "..." standing for any lines.
_rt_matches() {
    awk '
        FNR == NR { want[++n] = $0; next }
        { got[++m] = $0 }
        function fits(i, j,    key) {
            key = i SUBSEP j
            if (key in memo) return memo[key]
            if (i > n) return memo[key] = (j > m)
            if (want[i] == "...") return memo[key] = (fits(i + 1, j) || (j <= m && fits(i, j + 1)))
            return memo[key] = (j <= m && want[i] == got[j] && fits(i + 1, j + 1))
        }
        END { exit fits(1, 1) ? 0 : 1 }' "$1" "$2"
}

# _rt_run LINE COMMAND SHOWN: one prompted command.
_rt_run() {
    local line=$1 command shown=$3 out="$_rt_work/out" status
    command=$(_rt_ports "$2")
    { eval "$command"; } </dev/null >"$out" 2>&1
    status=$?
    if [[ $command =~ \&[[:space:]]*(#.*)?$ ]]; then
        if [[ $command == *quorlin-sim* ]]; then
            if [[ ! $2 =~ \#.*/dev/pts/([0-9]+) ]]; then
                _rt_failed "$line" "the comment names no example port (# prints e.g. /dev/pts/N)"
                return
            fi
            local number=${BASH_REMATCH[1]} tries port
            # Its first line is its port; give it the time a start takes on a busy machine.
            for tries in $(seq 200); do
                [[ -s $out ]] && break
                sleep 0.05
            done
            port=$(head -n 1 "$out")
            [[ $port == /dev/* ]] || _rt_failed "$line" "the simulator printed no port"
            _rt_portmap[$number]=$port
            # What it prints later goes elsewhere: the file is the next command's.
            mv "$out" "$_rt_work/sim-$line.out"
        fi
        return
    fi
    if ((status != 0)); then
        _rt_failed "$line" "exit status $status: $2"
        sed 's/^/    /' "$out"
        return
    fi
    [[ -z $shown ]] && return
    _rt_ports "$shown" >"$_rt_work/shown"
    if ! _rt_matches "$_rt_work/shown" "$out"; then
        _rt_failed "$line" "$2"
        diff "$_rt_work/shown" "$out" | sed 's/^/    /'
    fi
}

# _rt_block FIRST-LINE: runs the block whose lines are in _rt_lines.
_rt_block() {
    local first=$1 i text command= shown= at=0 prompted=0 hasShown=0
    for text in "${_rt_lines[@]}"; do [[ $text == '$ '* ]] && prompted=1; done
    for text in "${_rt_lines[@]}"; do
        [[ -z $text || $text == '#'* ]] && continue
        [[ $text == '$ '* ]] && text=${text#\$ }
        if [[ $text == scripts/* || $text == sudo\ * ]]; then return; fi
        break
    done
    if ((!prompted)); then
        printf '%s\n' "${_rt_lines[@]}" >"$_rt_work/block.sh"
        if ! (bash "$_rt_work/block.sh" </dev/null >"$_rt_work/block.out" 2>&1); then
            _rt_failed "$first" "the block's script failed"
            sed 's/^/    /' "$_rt_work/block.out"
        fi
        return
    fi
    local continued=0
    for ((i = 0; i < ${#_rt_lines[@]}; ++i)); do
        text=${_rt_lines[i]}
        if ((continued)); then
            command+=$'\n'$text
        elif [[ $text == '$ '* ]]; then
            ((at)) && _rt_run "$at" "$command" "$shown"
            command=${text#\$ } shown= at=$((first + i))
        else
            shown+=${shown:+$'\n'}$text
            continue
        fi
        [[ $text == *\\ ]] && continued=1 || continued=0
    done
    ((at)) && _rt_run "$at" "$command" "$shown"
}

cd "$_rt_work" || exit 1
_rt_lines=()
_rt_in=0
_rt_number=0
_rt_blocks=0
while IFS= read -r _rt_text || [[ -n $_rt_text ]]; do
    ((++_rt_number))
    if ((!_rt_in)) && [[ $_rt_text == '```sh' ]]; then
        _rt_in=1 _rt_lines=() _rt_start=$((_rt_number + 1))
    elif ((_rt_in)) && [[ $_rt_text == '```' ]]; then
        _rt_in=0
        ((++_rt_blocks))
        _rt_block "$_rt_start"
    elif ((_rt_in)); then
        _rt_lines+=("$_rt_text")
    fi
done <"$_rt_readme"

((_rt_blocks > 0)) || _rt_failed 0 "no shell block found"
((_rt_fail == 0)) && echo "README: every shell block runs as written"
exit "$_rt_fail"
