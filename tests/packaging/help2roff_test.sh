#!/bin/sh
# The man page generator on help texts in the layouts the programs use: a hand-aligned table
# whose long term leaves one space before its description, continuation lines, a section with a
# paragraph after its table; Qt's layout with the program's path in the usage line; help text or
# a section that the template does not place.
set -eu
awk_script="$(cd "$(dirname "$0")/../../man" && pwd)/help2roff.awk"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0

# case NAME STRICT EXPECTED-STATUS: help on fd 3, template on fd 4, lines the page must hold
# on standard input (one roff line each), then the checks.
check() {
  name=$1 strict=$2 want_status=$3
  cat >"$work/expect"
  set +e
  awk -v prog=demo -v version=1.2.3 -v date=2000-01-01 -v strict="$strict" -f "$awk_script" \
    "$work/help" "$work/template" >"$work/page" 2>"$work/err"
  status=$?
  set -e
  if [ "$status" -ne "$want_status" ]; then
    echo "FAIL: $name: status $status, expected $want_status"; cat "$work/err"; fail=1
  fi
  while IFS= read -r line; do
    if ! grep -qxF -e "$line" "$work/page" "$work/err"; then
      echo "FAIL: $name: missing: $line"; fail=1
    fi
  done <"$work/expect"
}

cat >"$work/template" <<'T'
.TH DEMO 1 @DATE@ "Demo @VERSION@"
.SH SYNOPSIS
@SYNOPSIS@
.SH DESCRIPTION
@DESCRIPTION@
.SH OPTIONS
@OPTIONS@
.SH CONTROL LINES
@SECTION Control lines@
T

cat >"$work/help" <<'H'
usage: demo [--address N]... [--baud RATE]
            [--fast]

A demo of a program. It has options.

  --address N     a device at address N (2..255)
  --turnaround MS from the end of a request to the start of its reply (0..2000,
                  default 5)
  -f, --fast      no wire time
  --help, --version

Control lines (they act on the first device):
  credit T        bill type T validated
  quit            end

late and lose act once.
H
check "hand-aligned help" 1 0 <<'E'
.TH DEMO 1 2000-01-01 "Demo 1.2.3"
.SY demo
[\fB\-\-address\fR\ \fIN\fR]... [\fB\-\-baud\fR\ \fIRATE\fR] [\fB\-\-fast\fR]
A demo of a program. It has options.
\fB\-\-address\fR \fIN\fR
a device at address N (2..255)
\fB\-\-turnaround\fR \fIMS\fR
from the end of a request to the start of its reply (0..2000, default 5)
\fB\-f\fR, \fB\-\-fast\fR
\fB\-\-help\fR, \fB\-\-version\fR
Control lines (they act on the first device):
\fBcredit\fR \fIT\fR
bill type T validated
late and lose act once.
E

cat >"$work/help" <<'H'
Usage: /build/dir/demo [options] code
A demo of a program.

Options:
  -h, --help     Displays help on commandline options.
  --port <NAME>  Open serial port NAME (ttyUSB0, /dev/ttyUSB0, ...); the saved
                 port is kept.

Arguments:
  code           the command code
H
check "Qt layout, an unplaced section" 1 1 <<'E'
.SY demo
[\fIoptions\fR] code
\fB\-\-port\fR \fINAME\fR
Open serial port NAME (ttyUSB0, /dev/ttyUSB0, ...); the saved port is kept.
demo: help section not placed in the page: 'Arguments:'
demo: the help has no section 'Control lines'
E
check "Qt layout, lenient" 0 0 <<'E'
.SS "Arguments"
\fBcode\fR
the command code
E

[ "$fail" -eq 0 ] && echo "help2roff: all cases pass"
exit "$fail"
