#!/usr/bin/env bash
# Builds the document tests on the portable file code (standard C++ alone,
# as on a system other than Linux: VENDRAMO_PORTABLE_FILES=ON) in
# build-portable/, without the window, as one unity build, and runs them
# through ctest, so that the portable code is compiled and tested on every
# run and cannot rot. Installs what is missing (Debian 12), with sudo when
# not root.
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

packages=(cmake ninja-build g++ libgtest-dev libgmock-dev)
tools/install-missing.sh "${packages[@]}"

cmake -S . -B build-portable -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVENDRAMO_PORTABLE_FILES=ON -DVENDRAMO_BUILD_GUI=OFF -DVENDRAMO_BUILD_BENCH=OFF -DVENDRAMO_FUZZ=OFF \
  -DCMAKE_UNITY_BUILD=ON >/dev/null
cmake --build build-portable --target document_tests
build_seconds=$((SECONDS - script_start))
if $build_only; then
  echo "build ${build_seconds}s"
  exit 0
fi

status=0
ctest --test-dir build-portable --output-on-failure -j 2 "$@" || status=$?
echo "build ${build_seconds}s, tests $((SECONDS - script_start - build_seconds))s, total $((SECONDS - script_start))s"
exit "$status"
