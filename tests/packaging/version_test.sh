#!/bin/sh
# Each program's --version: its own name and the project's full version, one line, status 0.
#
#   version_test.sh VERSION PROGRAM...
set -u
version=$1
shift
fail=0
for program in "$@"; do
  name=$(basename "$program")
  got=$(ASAN_OPTIONS=detect_leaks=0 QT_QPA_PLATFORM=offscreen "$program" --version 2>&1)
  status=$?
  if [ "$status" -ne 0 ] || [ "$got" != "$name $version" ]; then
    echo "FAIL: $name --version printed '$got' (status $status), not '$name $version'"
    fail=1
  fi
done
exit $fail
