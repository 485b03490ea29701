#!/usr/bin/env bash
# Installs what the build needs and is missing (Debian 12), then configures
# and builds Vendramo in build/. Used by run-editor.sh and run-tests.sh.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake ninja-build g++ pkg-config qt6-base-dev qt6-svg-dev libgl-dev
          libgtest-dev libgmock-dev libbenchmark-dev
          desktop-file-utils libxml2-utils "$@")
tools/install-missing.sh "${packages[@]}"

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build
