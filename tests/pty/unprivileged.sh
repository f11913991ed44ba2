#!/usr/bin/env bash
# Runs the given gtest binary's tests that only mean something without the superuser's rights
# (refused opens, ports this user may not open) as an ordinary user. As root, the binary is
# copied where that user can reach it (a build folder under /root is not) and run through
# setpriv; as anyone else the ordinary run already covers them, so the test skips (77).
set -euo pipefail
binary=$1
filter=$2
[ "$(id -u)" -eq 0 ] || exit 77
command -v setpriv >/dev/null || { echo "setpriv not found (util-linux)" >&2; exit 1; }
user=nobody
group=$(id -gn "$user")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
chmod 1777 "$scratch"  # the user writes its temporary folders here
cp "$binary" "$scratch/"
chmod 755 "$scratch/$(basename "$binary")"
cd "$scratch"
out=$(HOME="$scratch" TMPDIR="$scratch" setpriv --reuid="$user" --regid="$group" --clear-groups \
  "./$(basename "$binary")" --gtest_filter="$filter" 2>&1) || { printf '%s\n' "$out"; exit 1; }
printf '%s\n' "$out"
# Every selected test ran: none was skipped for want of rights.
if grep -q '\[  SKIPPED \]' <<<"$out"; then
  echo "some tests skipped even without the superuser's rights" >&2
  exit 1
fi
grep -q '\[  PASSED  \]' <<<"$out"
