#!/bin/sh
# One help style for every program: "Usage: NAME", an "Options:" heading, help and version
# given as the others give them, each option with its value in angle brackets.
#
#   help_style_test.sh PROGRAM...
set -u
fail=0
for program in "$@"; do
  name=$(basename "$program")
  help=$(ASAN_OPTIONS=detect_leaks=0 QT_QPA_PLATFORM=offscreen "$program" --help 2>&1)
  for wanted in "Usage: $name " "Options:" "  -h, --help " "Show this help and exit." \
                "  --version " "Show the version and exit."; do
    case "$help" in
      *"$wanted"*) ;;
      *) echo "FAIL: $name --help has no '$wanted'"; fail=1 ;;
    esac
  done
  # An option's value is written <VALUE>, never bare after the option.
  if printf '%s\n' "$help" | grep -E -e '^  --[a-z-]+ [A-Z]' >/dev/null; then
    echo "FAIL: $name --help writes an option's value without angle brackets:"
    printf '%s\n' "$help" | grep -E -e '^  --[a-z-]+ [A-Z]'
    fail=1
  fi
done
exit $fail
