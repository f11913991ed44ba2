#!/usr/bin/env bash
# Saves pictures of the whole window during a bill-acceptance run on the simulated device, the
# log at its newest line, in a light and a dark palette (Fusion): docs/run-light.png and
# docs/run-dark.png on a 1366x768 screen at 1x, docs/run-light-2x.png and docs/run-dark-2x.png
# on a 1920x1080 screen at QT_SCALE_FACTOR=2. The window fits itself to the screen as it would
# on a desktop. Drawn on a virtual X display (Xvfb) with the default fonts; builds the widget
# tests first, in build-shots/ or in BUILD_DIR. Leak reports are off (the X libraries keep a few
# buffers to the end of the process).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build-shots}
cmake -S . -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target qt_tests
mkdir -p docs
shoot() {  # SCALE SCREEN SUFFIX
  QUORLIN_SCREENSHOT_DIR="$PWD/docs" QUORLIN_SCREENSHOT_SUFFIX="$3" QT_QPA_PLATFORM=xcb \
    QT_SCALE_FACTOR="$1" ASAN_OPTIONS=detect_leaks=0 \
    xvfb-run -a -s "-screen 0 $2x24 -dpi 96" \
    "$build/tests/qt_tests" --gtest_filter='WindowScreenshotTest.ARunWithTheLogAtItsNewestLine'
}
shoot 1 1366x768 ""
shoot 2 1920x1080 "-2x"
scripts/shrink-png.sh docs/run-*.png
ls -l docs/run-*.png
