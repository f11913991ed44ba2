#!/bin/sh
# The window takes Qt's own options as any Qt program does (they are the application object's),
# and still refuses what is neither its own nor Qt's.
# Usage: window_options_test.sh QUORLIN
set -u
quorlin=$1
fail=0

out=$("$quorlin" -style Fusion --version 2>&1) || { echo "-style Fusion refused: $out"; fail=1; }
case $out in "quorlin "*) ;; *) echo "unexpected: $out"; fail=1 ;; esac
out=$("$quorlin" -reverse -platform offscreen --version 2>&1) || { echo "refused: $out"; fail=1; }
out=$("$quorlin" --style=Fusion --help 2>&1) || { echo "--style=Fusion refused: $out"; fail=1; }
case $out in *"-style"*) echo "Qt's options listed in --help"; fail=1 ;; esac

"$quorlin" -nonsense >/dev/null 2>&1
status=$?
[ "$status" -eq 2 ] || { echo "-nonsense: exit $status, not 2"; fail=1; }
exit $fail
