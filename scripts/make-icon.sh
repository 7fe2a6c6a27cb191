#!/usr/bin/env bash
# Makes the bitmap icons from the SVG icon: the Windows icon
# data/timercheck.ico (16, 20, 24, 32, 40, 48 and 64 pixels as 32-bit images
# with alpha, and 256 pixels PNG-compressed), and the PNGs of the hicolor
# theme in data/icons/hicolor/SIZExSIZE/apps/ (16, 24, 32, 48, 64, 128 and
# 256), which the Linux window also takes its icon from. They are kept in
# the repository, so that no build needs an SVG renderer; run this again
# whenever the SVG changes.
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

for size in 16 24 32 48 64 128 256; do
  folder=data/icons/hicolor/${size}x${size}/apps
  mkdir -p "$folder"
  rsvg-convert --width "$size" --height "$size" --keep-aspect-ratio "$svg" \
    | convert - -define png:exclude-chunks=date,time,tIME "$folder/io.github.timercheck.TimerCheck.png"
done
ls data/icons/hicolor/*/apps/*.png
