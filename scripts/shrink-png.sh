#!/usr/bin/env bash
# Makes the documentation's pictures small: a palette of 128 colours without dithering (a
# window's flat colours and its anti-aliased text keep their look), no metadata, the tightest
# compression. Rewrites each PNG named in place. Needs imagemagick.
set -euo pipefail
for picture in "$@"; do
  convert "$picture" -strip +dither -colors 128 -define png:compression-level=9 "PNG8:$picture"
done
