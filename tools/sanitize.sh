#!/usr/bin/env bash
# Builds Vendramo with AddressSanitizer and UndefinedBehaviorSanitizer in
# build-asan/ (window included, benchmarks left out) and runs the whole test
# suite through ctest on Qt's offscreen platform. Any memory error, leak or
# undefined behaviour fails the run. Installs what is missing (Debian 12),
# with sudo when not root.
#
#     tools/sanitize.sh [--build-only] [ctest arguments...]
#
# --build-only builds and stops: the test command builds this while its other
# tests run.
set -euo pipefail
cd "$(dirname "$0")/.."
script_start=$SECONDS
build_only=0
[ "${1:-}" = "--build-only" ] && { build_only=1; shift; }

packages=(cmake ninja-build g++ pkg-config qt6-base-dev qt6-svg-dev libgl-dev
          libgtest-dev libgmock-dev llvm)
tools/install-missing.sh "${packages[@]}"

# The sanitizers' settings apply to the build too: test discovery runs each
# test program once to list its tests.
symbolizer="$(command -v llvm-symbolizer || command -v llvm-symbolizer-14 || true)"
[ -n "$symbolizer" ] && export ASAN_SYMBOLIZER_PATH="$symbolizer"
export ASAN_OPTIONS="halt_on_error=1:abort_on_error=0:detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1:symbolize=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:symbolize=1"
export QT_QPA_PLATFORM=offscreen

flags="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
# -O1 without NDEBUG: quick enough, exact stacks, assertions on. Line tables
# (-g1) are all the reports need, and build a quarter faster than full debug
# information. A unity build compiles the headers of Qt, GoogleTest and the
# standard library once per batch of files instead of once per file: the
# sanitized document tests build in 64 s of processor time instead of 165.
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=g++ \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DVENDRAMO_BUILD_GUI=ON -DVENDRAMO_BUILD_TESTS=ON -DVENDRAMO_BUILD_BENCH=OFF \
  -DCMAKE_UNITY_BUILD=ON >/dev/null
cmake --build build-asan -j 2
build_seconds=$((SECONDS - script_start))
if [ "$build_only" -eq 1 ]; then
  echo "sanitizer build ${build_seconds}s"
  exit 0
fi

status=0
ctest --test-dir build-asan --output-on-failure -j 2 "$@" || status=$?
echo "build ${build_seconds}s, tests $((SECONDS - script_start - build_seconds))s, total $((SECONDS - script_start))s"
exit "$status"
