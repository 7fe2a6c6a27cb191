#!/usr/bin/env bash
# Takes the screenshots kept in data/screenshots/ anew: the report box and
# Form1 of the Linux program (Qt under Xvfb, 96 dpi) and of the Windows
# program (under Wine, 96 dpi), as the real-window tests take them.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
. scripts/wine.sh
ensure_deps build qt test windows
jobs=$(nproc)

cmake --preset default >/dev/null
cmake --build --preset default -j "$jobs" >/dev/null
ctest --preset default -R '^timercheck\.real_window_under_xvfb$'

cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs" >/dev/null
trap stop_wine_prefix EXIT
start_wine_prefix
ctest --preset windows -R '^timercheck\.exe_at_96_dpi_under_wine$'

mkdir -p data/screenshots
cp build/default/screenshots/form1-box.png data/screenshots/report-linux.png
cp build/default/screenshots/form1.png data/screenshots/form1-linux.png
cp build/windows/screenshots/wine-96dpi-box.png data/screenshots/report-windows.png
cp build/windows/screenshots/wine-96dpi-form1.png data/screenshots/form1-windows.png
ls -l data/screenshots
