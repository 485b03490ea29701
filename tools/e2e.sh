#!/usr/bin/env bash
# Installs what the end-to-end tests need and is missing (Debian 12), builds
# the editor, and runs tests/e2e/run_e2e.sh: the program in a real window on a
# virtual X display, used through key presses, typing and clicks.
# Usage: tools/e2e.sh [build folder] [screenshot folder] [scenario...]
#   build folder       default build; configured here unless it is already
#   screenshot folder  where the run leaves its pictures (e.g. docs);
#                      without it, or given as "", they are not kept
#   scenario           names of files in tests/e2e/scenarios/ to run alone;
#                      without any, every scenario runs
# Uses sudo for apt-get when not run as root.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}

packages=(cmake ninja-build g++ pkg-config qt6-base-dev qt6-svg-dev libgl-dev
          libgtest-dev libgmock-dev libbenchmark-dev
          xvfb x11-utils x11-xserver-utils xdotool xclip openbox imagemagick
          fonts-dejavu-core tesseract-ocr tesseract-ocr-rus libglib2.0-bin)
tools/install-missing.sh "${packages[@]}"

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" --target vendramo -j2

exec tests/e2e/run_e2e.sh "$build/app/vendramo" "${@:2}"
