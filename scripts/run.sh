#!/usr/bin/env bash
# Installs what is needed, builds Quorlin and starts the window on the simulated device.
# Extra arguments go to quorlin (for example: --port /dev/ttyUSB0 instead of the simulator).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORLIN_TESTS=OFF
cmake --build build
if [ $# -eq 0 ]; then
  set -- --simulator
fi
exec build/app/quorlin "$@"
