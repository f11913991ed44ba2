#!/usr/bin/env bash
# Installs what is needed, builds everything with AddressSanitizer and UBSan, runs every test.
# The builds are the presets of CMakePresets.json; extra arguments go to each configure step
# (e.g. -DCMAKE_CXX_COMPILER_LAUNCHER=ccache).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

# The fuzz targets (clang, libFuzzer, ASan and UBSan): a short run of each from its corpus.
cmake --preset fuzz "$@"
cmake --build --preset fuzz
ctest --preset fuzz

# Everything else; its summary line closes the run.
cmake --preset dev "$@"
cmake --build --preset dev
ctest --preset dev
