#!/usr/bin/env bash
# Holds every folder to the includes it may use: dependencies point down only.
#   link <- commands <- recycler <- transaction (the engine) <- monitor: standard library and
#   POSIX only
#   link <- finder (the device finder, beside the engine): the same
#   session (the session record on disk): standard library and POSIX only, on its own
#   qt (QtCore adapter, may use the monitor, the finder and the session record) <- gui (Qt
#   Widgets: window, dialogs, pages)
#   sim sees the core only; nothing under src/ includes the simulator.
#   cli (quorlin-cli) may use the core and the QtCore adapter, never the window or the
#   simulator; app (quorlin) may use everything: it alone wires the simulator to the window.
set -uo pipefail
cd "$(dirname "$0")/.."
status=0

# folder, then the project folders its files may include
rules=(
  "src/link:link"
  "src/commands:link commands"
  "src/recycler:link commands recycler"
  "src/transaction:link commands recycler transaction"
  "src/monitor:link commands recycler transaction monitor"
  "src/finder:link finder"
  "src/session:session"
  "src/qt:link commands recycler transaction monitor finder session qt"
  "src/gui:link commands recycler transaction monitor finder session qt gui"
  "sim:link commands recycler transaction"
  "cli:link commands recycler transaction monitor finder session qt"
)
for rule in "${rules[@]}"; do
  folder=${rule%%:*}
  allowed=" ${rule#*:} "
  while IFS= read -r line; do
    file=${line%%:*}
    target=$(sed -E 's/.*#include "([^"]*)".*/\1/' <<<"${line#*:}")
    case $target in
      */*) top=${target%%/*}
           if [[ $allowed != *" $top "* ]]; then
             echo "$file: includes $target (not allowed in $folder)"; status=1
           fi ;;
    esac
  done < <(grep -rn '#include "' "$folder" --include='*.h' --include='*.cpp' | cut -d: -f1,3-)
done

# No toolkit in the core, no simulator anywhere under src/.
if grep -rn '#include <Q' src/link src/commands src/recycler src/transaction \
    src/monitor src/finder src/session; then
  echo "a toolkit header in the protocol core"; status=1
fi
if grep -rnE '#include "(pty_simulator|bus|device|control|options|tap)\.h"' src cli; then
  echo "a simulator header under src/ or cli/"; status=1
fi
exit $status
