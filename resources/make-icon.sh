#!/usr/bin/env bash
# Draws kav.ico (a balance scale on a dark tile) in five sizes with ImageMagick, and the PNG
# sizes of the installed icon.
set -euo pipefail
cd "$(dirname "$0")"
convert -size 256x256 xc:none \
  -fill '#2b2b2b' -draw 'roundrectangle 8,8 248,248 40,40' \
  -fill '#d0d0d0' -draw 'rectangle 118,62 138,190' \
  -draw 'roundrectangle 60,188 196,214 8,8' \
  -fill '#f0f0f0' -draw 'roundrectangle 36,60 220,74 7,7' \
  -stroke '#f0f0f0' -strokewidth 6 -fill none \
  -draw 'polyline 52,74 26,140' -draw 'polyline 52,74 78,140' \
  -draw 'polyline 204,74 178,140' -draw 'polyline 204,74 230,140' \
  -stroke none -fill '#30d030' \
  -draw 'path "M 18,140 A 34,26 0 0,0 86,140 Z"' \
  -draw 'path "M 170,140 A 34,26 0 0,0 238,140 Z"' \
  -fill '#ff3030' -draw 'circle 128,56 128,42' \
  /tmp/kav-256.png
convert /tmp/kav-256.png -define icon:auto-resize=256,64,48,32,16 kav.ico
# The same drawing for the desktop's icon theme (kav-setup.svg draws it as vectors).
for size in 16 32 48 64 128 256; do
  mkdir -p "icons/${size}x${size}"
  convert /tmp/kav-256.png -resize "${size}x${size}" -strip "icons/${size}x${size}/kav-setup.png"
done
rm -f /tmp/kav-256.png
