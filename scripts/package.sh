#!/usr/bin/env bash
# Builds the Debian package: a Release build in build-package/ with Debian's hardening flags,
# then CPack. Prints the path of the .deb on its last line. Extra arguments go to cmake, e.g.
# -DCMAKE_CXX_COMPILER_LAUNCHER=ccache.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build-package

# The flags dpkg-buildpackage would give: optimisation, fortified functions, stack protector,
# read-only relocations. Without the flags a build folder already holds, so they apply once.
if [ ! -f "$build/CMakeCache.txt" ]; then
  export DEB_BUILD_MAINT_OPTIONS=hardening=+all
  CXXFLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
  LDFLAGS="$(dpkg-buildflags --get LDFLAGS)"
  export CXXFLAGS LDFLAGS
fi
cmake --preset package "$@" >&2
cmake --build --preset package >&2
rm -f "$build"/quorlin_*.deb
(cd "$build" && cpack -G DEB) >&2
ls "$PWD/$build"/quorlin_*.deb
