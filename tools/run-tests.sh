#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test:
#   1. the unit and window tests through ctest (Qt's offscreen platform);
#   2. the end-to-end tests: the program in a real X window, used through
#      the window system;
#   3. the whole ctest suite again under AddressSanitizer and UBSan;
#   4. a short run of each fuzzer (VENDRAMO_FUZZ_SECONDS each, default 12).
# tools/run-tests.sh --quick stops after step 1.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
QT_QPA_PLATFORM=offscreen ctest --test-dir build --output-on-failure -j2
[ "${1:-}" = "--quick" ] && exit 0
tools/e2e.sh build
tools/sanitize.sh
tools/fuzz.sh "${VENDRAMO_FUZZ_SECONDS:-12}"
