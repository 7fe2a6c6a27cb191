#!/usr/bin/env bash
# Makes the Windows icon data/timercheck.ico from the SVG icon: 16, 20, 24,
# 32, 40, 48 and 64 pixels as 32-bit images with alpha, and 256 pixels
# PNG-compressed. The .ico is kept in the repository, so that the Windows
# build needs no SVG renderer; run this again whenever the SVG changes.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
ensure_deps icon

svg=data/io.github.timercheck.TimerCheck.svg
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sizes=(16 20 24 32 40 48 64 256)
for size in "${sizes[@]}"; do
  rsvg-convert --width "$size" --height "$size" --keep-aspect-ratio "$svg" -o "$work/$size.png"
done
# ImageMagick writes the entries of 256 pixels as PNG and the smaller ones
# as bitmaps.
convert $(printf "$work/%s.png " "${sizes[@]}") -define png:exclude-chunks=date,time data/timercheck.ico
identify data/timercheck.ico
