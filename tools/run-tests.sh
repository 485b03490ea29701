#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test:
#   1. the unit and window tests through ctest (Qt's offscreen platform);
#   2. the end-to-end tests: the program in a real X window, used through
#      the window system;
#   3. the whole ctest suite again under AddressSanitizer and UBSan;
#   4. the whole ctest suite again on the portable file code, built plain
#      (no unity build: each source file compiled on its own; the files only
#      Linux's build takes are compiled on their own by compile-alone.sh);
#   5. a short run of each fuzzer (VENDRAMO_FUZZ_SECONDS each, default 12).
# tools/run-tests.sh --quick stops after step 1.
#
# While steps 1 and 2 run, the builds of steps 3 to 5 go on in the background
# at idle priority: they take only the processor time the tests leave over,
# so the tests run as fast as they would alone.
set -euo pipefail
cd "$(dirname "$0")/.."
start=$SECONDS
times=()
stage() { times+=("$(printf '%-24s %5ss' "$1" $((SECONDS - stage_start)))"); stage_start=$SECONDS; }

stage_start=$SECONDS
tools/setup.sh
stage "build"
if [ "${1:-}" = "--quick" ]; then
  QT_QPA_PLATFORM=offscreen ctest --test-dir build --output-on-failure -j2
  exit 0
fi

checks_log=build/other-builds.log
idle=(nice -n 19)
chrt --idle 0 true 2>/dev/null && idle=(chrt --idle 0)
setsid "${idle[@]}" bash -c \
  'tools/sanitize.sh --build-only && tools/portable-files.sh --build-only && tools/compile-alone.sh build build-portable && tools/fuzz.sh --build-only' \
  >"$checks_log" 2>&1 &
other_builds=$!
trap 'kill -- -"$other_builds" 2>/dev/null || true' EXIT

QT_QPA_PLATFORM=offscreen ctest --test-dir build --output-on-failure -j2
stage "unit and window tests"
tools/e2e.sh build
stage "end-to-end tests"
if ! wait "$other_builds"; then
  cat "$checks_log"
  echo "building the sanitizer, portable-files or fuzz configuration, or compiling a file alone, failed" >&2
  exit 1
fi
trap - EXIT
stage "waiting for other builds"
tools/sanitize.sh
stage "sanitizers"
tools/portable-files.sh
stage "portable file code"
tools/fuzz.sh "${VENDRAMO_FUZZ_SECONDS:-12}"
stage "fuzzing"

echo
echo "== time by step"
printf '%s\n' "${times[@]}"
echo "total $((SECONDS - start))s"
