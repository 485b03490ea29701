#!/usr/bin/env bash
# Installs what the build needs and is missing (Debian 12), then configures
# and builds Vendramo in build/. Used by run-editor.sh and run-tests.sh.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake ninja-build g++ pkg-config qt6-base-dev qt6-svg-dev libgl-dev
          libgtest-dev libgmock-dev libbenchmark-dev
          desktop-file-utils libxml2-utils "$@")
tools/install-missing.sh "${packages[@]}"

# A unity build: each batch of source files is compiled as one, so that the
# headers of Qt, GoogleTest and the standard library are read once a batch
# instead of once a file. A clean build takes 95 s here instead of about 240.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_UNITY_BUILD=ON \
  -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
cmake --build build
