#!/usr/bin/env bash
# Installs the Debian packages needed to build, test and run Quorlin.
set -euo pipefail
packages=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-base-dev-tools libgl1-mesa-dev
  libgtest-dev googletest
  clang libclang-rt-14-dev
  xvfb xauth imagemagick fonts-dejavu-core time xdotool xclip x11-utils
  dpkg-dev file man-db lintian appstream desktop-file-utils
  ser2net
  python3
  tshark
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
"${as_root[@]}" apt-get update
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
