#!/usr/bin/env bash
# Builds the whole tree (the program, its tests) on the portable file code
# (standard C++ alone, as on a system other than Linux:
# VENDRAMO_PORTABLE_FILES=ON) in build-portable/, and runs every test there
# through ctest, so that the portable code is compiled and tested on every
# run and cannot rot. Installs what is missing (Debian 12), with sudo when
# not root.
#
# It is also the test command's plain build: no unity build, so every source
# file it takes is compiled on its own, and a file that uses a header it does
# not include fails here, where a unity build hides it (tools/compile-alone.sh
# checks the few files only Linux's build takes). At -O1 without debug
# information, which compiles in about two thirds of the time of -O2 -g.
#
#     tools/portable-files.sh [ctest arguments...]
#     tools/portable-files.sh --build-only    builds, and runs nothing
set -euo pipefail
cd "$(dirname "$0")/.."
script_start=$SECONDS

build_only=false
if [ "${1:-}" = "--build-only" ]; then
  build_only=true
  shift
fi

packages=(cmake ninja-build g++ pkg-config qt6-base-dev qt6-svg-dev libgl-dev
          libgtest-dev libgmock-dev)
tools/install-missing.sh "${packages[@]}"

cmake -S . -B build-portable -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -DNDEBUG" \
  -DVENDRAMO_PORTABLE_FILES=ON -DVENDRAMO_BUILD_GUI=ON -DVENDRAMO_BUILD_BENCH=OFF -DVENDRAMO_FUZZ=OFF \
  -DCMAKE_UNITY_BUILD=OFF -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
cmake --build build-portable
build_seconds=$((SECONDS - script_start))
if $build_only; then
  echo "build ${build_seconds}s"
  exit 0
fi

status=0
QT_QPA_PLATFORM=offscreen ctest --test-dir build-portable --output-on-failure -j 2 "$@" || status=$?
echo "build ${build_seconds}s, tests $((SECONDS - script_start - build_seconds))s, total $((SECONDS - script_start))s"
exit "$status"
