#!/usr/bin/env bash
# Regenerates docs/torvane-window.png: Torvane's window as on a first start, rendered on Qt's
# offscreen platform (no display needed) with the Japanese font that install-deps.sh brings.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build}
bash scripts/install-deps.sh
[ -f "$BUILD/build.ninja" ] || cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$BUILD" --target torvane_screenshot
QT_QPA_PLATFORM=offscreen "$BUILD/torvane/torvane_screenshot" docs/torvane-window.png
echo "wrote docs/torvane-window.png"
