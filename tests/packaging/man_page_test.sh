#!/bin/sh
# A program's man page against its --help: the page is made from the help with nothing of the
# help left out, every option the help names is an entry of the page's OPTIONS, and man renders
# the page without a warning.
#
#   man_page_test.sh PROGRAM TEMPLATE
set -eu
program=$1 template=$2
name=$(basename "$program")
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0

sh "$here/../../man/make-man.sh" "$program" "$template" "$work/$name.1" 0.0.0 2000-01-01 --strict \
  2>"$work/make.err" || { cat "$work/make.err"; echo "FAIL: $name: the page leaves help text out"; fail=1; }

# The entries of OPTIONS: the line after each .TP.
awk '/^\.SH/ { in_options = ($2 == "OPTIONS") } in_options && taken { print; taken = 0 }
     in_options && /^\.TP/ { taken = 1 }' "$work/$name.1" >"$work/terms"
ASAN_OPTIONS=detect_leaks=0 LC_ALL=C.UTF-8 "$program" --help >"$work/help"
for option in $(grep -o -e '--[A-Za-z0-9][A-Za-z0-9-]*' "$work/help" | sort -u); do
  roff="\\fB\\-\\-${option#--}\\fR"
  if ! grep -qF -e "$roff" "$work/terms"; then
    echo "FAIL: $name: $option is in --help but not an entry of OPTIONS in the man page"
    fail=1
  fi
done

LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$work/$name.1" \
  >/dev/null 2>"$work/man.err" || true
if [ -s "$work/man.err" ]; then
  cat "$work/man.err"
  echo "FAIL: $name: man warns about the page"
  fail=1
fi
[ "$fail" -eq 0 ] && echo "$name: man page follows --help"
exit "$fail"
