#!/usr/bin/env bash
# Saves a picture of each of the nine operator pages to docs/pages/, and of the window's status
# bar in each of its states to docs/status/ (the window on the simulated device, its port lost
# and back), drawn on a virtual X display (Xvfb) with the default fonts. Builds the widget
# tests first, in build-shots/ or in BUILD_DIR. The X libraries keep a few buffers to the end of the process, which a sanitizer
# build would report as leaks; leak reports are off for this run.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build-shots}
cmake -S . -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target qt_tests
mkdir -p docs/pages docs/status
QUORLIN_SCREENSHOT_DIR="$PWD/docs" QT_QPA_PLATFORM=xcb ASAN_OPTIONS=detect_leaks=0 \
  xvfb-run -a -s "-screen 0 1280x1024x24 -dpi 96" \
  "$build/tests/qt_tests" \
  --gtest_filter='PagesTest.ScreenshotOfEveryPage:WindowScreenshotTest.StatusBarInEachState'
scripts/shrink-png.sh docs/pages/*.png docs/status/*.png
ls docs/pages docs/status
