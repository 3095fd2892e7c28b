#!/usr/bin/env bash
# Draws the program's icon at the sizes the desktop asks for (needs
# ImageMagick). The PNGs are kept in the repository; run this again only to
# change the icon.
set -euo pipefail
cd "$(dirname "$0")/icons"
for size in 16 24 32 48 64 128 256; do
    radius=$((size / 6))
    point=$((size * 7 / 10))
    stroke=$((size / 32 + 1))
    convert -size "${size}x${size}" xc:none \
        -fill '#2D6CC0' -draw "roundrectangle 0,0 $((size - 1)),$((size - 1)) ${radius},${radius}" \
        -fill none -stroke white -strokewidth "${stroke}" \
        -draw "circle $((size / 2)),$((size * 46 / 100)) $((size / 2)),$((size * 20 / 100))" \
        -draw "line $((size * 56 / 100)),$((size * 60 / 100)) $((size * 78 / 100)),$((size * 82 / 100))" \
        "quindo-${size}.png"
done
