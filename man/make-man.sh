#!/bin/sh
# Writes the man page OUTPUT (and OUTPUT.gz, as installed) from PROGRAM's --help and the page
# template, with help2roff.awk. With --strict, help text that the template leaves out is an error
# rather than a warning.
#
#   make-man.sh PROGRAM TEMPLATE OUTPUT VERSION DATE [--strict]
set -eu
if [ $# -lt 5 ]; then
  echo "usage: $0 PROGRAM TEMPLATE OUTPUT VERSION DATE [--strict]" >&2
  exit 2
fi
program=$1 template=$2 output=$3 version=$4 date=$5
strict=0
[ "${6:-}" = --strict ] && strict=1
name=$(basename "$program")
dir=$(cd "$(dirname "$program")" && pwd)
here=$(cd "$(dirname "$0")" && pwd)

help=$(mktemp)
trap 'rm -f "$help" "$output.tmp"' EXIT
# Started by its name, so that a usage line built from argv[0] shows the name, not the build
# folder. A sanitizer build keeps its leak report out of the help.
PATH="$dir:$PATH" LC_ALL=C.UTF-8 ASAN_OPTIONS=detect_leaks=0 "$name" --help >"$help"
awk -v prog="$name" -v version="$version" -v date="$date" -v strict="$strict" \
  -f "$here/help2roff.awk" "$help" "$template" >"$output.tmp"
mv "$output.tmp" "$output"
gzip -9n <"$output" >"$output.gz"
