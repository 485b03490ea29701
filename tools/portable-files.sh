#!/usr/bin/env bash
# Builds the whole tree (the program, its tests) on the portable file code
# (standard C++ alone, as on a system other than Linux:
# VENDRAMO_PORTABLE_FILES=ON) in build-portable/, under AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test there through ctest: the
# portable code is compiled and tested on every run and cannot rot, and any
# memory error, leak or undefined behaviour in the program, its views,
# dialogs and window fails the run. Installs what is missing (Debian 12),
# with sudo when not root.
#
# It is also the test command's plain build: no unity build, so every source
# file it takes is compiled on its own, and a file that uses a header it does
# not include fails here, where a unity build hides it (tools/compile-alone.sh
# checks the few files only Linux's build takes).
#
# One build serves the three checks because each whole build of the tree
# costs minutes of both processors; tools/sanitize.sh builds Linux's files
# under the sanitizers, for their own tests (saves in place, injected
# faults, power cuts) and for a developer's own run.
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
          libgtest-dev libgmock-dev llvm)
tools/install-missing.sh "${packages[@]}"

# The sanitizers' settings apply to the build too: nothing in it runs a test
# program, but a step that did would need them.
symbolizer="$(command -v llvm-symbolizer || command -v llvm-symbolizer-14 || true)"
[ -n "$symbolizer" ] && export ASAN_SYMBOLIZER_PATH="$symbolizer"
export ASAN_OPTIONS="halt_on_error=1:abort_on_error=0:detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1:symbolize=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:symbolize=1"
export QT_QPA_PLATFORM=offscreen

# -O1 without NDEBUG: quick enough, exact stacks, assertions on; line tables
# (-g1) are all the reports need.
flags="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
cmake -S . -B build-portable -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=g++ \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DVENDRAMO_PORTABLE_FILES=ON -DVENDRAMO_BUILD_GUI=ON -DVENDRAMO_BUILD_BENCH=OFF -DVENDRAMO_FUZZ=OFF \
  -DCMAKE_UNITY_BUILD=OFF -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
cmake --build build-portable
build_seconds=$((SECONDS - script_start))
if $build_only; then
  echo "build ${build_seconds}s"
  exit 0
fi

status=0
ctest --test-dir build-portable --output-on-failure -j 2 "$@" || status=$?
echo "build ${build_seconds}s, tests $((SECONDS - script_start - build_seconds))s, total $((SECONDS - script_start))s"
exit "$status"
