#!/usr/bin/env bash
# Installs what is needed, builds everything with AddressSanitizer and UBSan, runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

# The fuzz targets (clang, libFuzzer, ASan and UBSan): a short run of each from its corpus.
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUORLIN_FUZZ=ON -DQUORLIN_GUI=OFF -DQUORLIN_TESTS=OFF
cmake --build build-fuzz --target fuzz_all
ctest --test-dir build-fuzz/fuzz --output-on-failure

# Everything else; its summary line closes the run.
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUORLIN_SANITIZE=ON
cmake --build build-test
ctest --test-dir build-test --output-on-failure --timeout 600 -j2
