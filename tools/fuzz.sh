#!/usr/bin/env bash
# Builds the libFuzzer targets of the document core with clang in build-fuzz/
# and runs each for the given number of seconds (default 60), two at a time,
# starting from the seeds in fuzz/corpus/<target>/:
#
#     tools/fuzz.sh [seconds] [target...]
#     tools/fuzz.sh --build-only     (builds them all and stops)
#
# New corpus entries, crash inputs and logs go to a scratch folder
# ($VENDRAMO_FUZZ_OUT, default ${TMPDIR:-/tmp}/vendramo-fuzz), never into the
# repository. Prints executions and time per target; exits non-zero when any
# target crashes, trips a sanitizer or fails a check. Installs what is missing
# (Debian 12), with sudo when not root.
set -euo pipefail
cd "$(dirname "$0")/.."

build_only=0
[ "${1:-}" = "--build-only" ] && { build_only=1; shift; }
seconds="${1:-60}"
[[ "$seconds" =~ ^[0-9]+$ ]] || { echo "usage: tools/fuzz.sh [seconds] [target...]" >&2; exit 2; }
shift $(( $# > 0 ? 1 : 0 ))
targets=("$@")
((${#targets[@]})) || targets=(table_file_fuzz number_text_fuzz detect_type_fuzz typed_file_fuzz table_history_fuzz)

script_start=$SECONDS

packages=(cmake ninja-build g++ clang libclang-rt-14-dev llvm)
tools/install-missing.sh "${packages[@]}"

cxx="$(command -v clang++ || command -v clang++-14)"
# Only the fuzz targets: no Qt, no tests, no benchmarks.
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER="$cxx" \
  -DVENDRAMO_FUZZ=ON -DVENDRAMO_BUILD_GUI=OFF -DVENDRAMO_BUILD_TESTS=OFF -DVENDRAMO_BUILD_BENCH=OFF >/dev/null
cmake --build build-fuzz --target "${targets[@]}" -j 2
build_seconds=$((SECONDS - script_start))
if [ "$build_only" -eq 1 ]; then
  echo "fuzz build ${build_seconds}s"
  exit 0
fi

out="${VENDRAMO_FUZZ_OUT:-${TMPDIR:-/tmp}/vendramo-fuzz}"
mkdir -p "$out"
# Files the targets save while they run; on a memory file system when there is one.
scratch_base=/dev/shm
[ -d "$scratch_base" ] && [ -w "$scratch_base" ] || scratch_base="$out"
export VENDRAMO_FUZZ_SCRATCH
VENDRAMO_FUZZ_SCRATCH="$(mktemp -d "$scratch_base/vendramo-fuzz-files.XXXXXX")"
trap 'rm -rf "$VENDRAMO_FUZZ_SCRATCH"' EXIT

symbolizer="$(command -v llvm-symbolizer || command -v llvm-symbolizer-14 || true)"
[ -n "$symbolizer" ] && export ASAN_SYMBOLIZER_PATH="$symbolizer"
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:symbolize=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:symbolize=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"

# One target's run; its summary line goes to $out/$t.line. Two run at a
# time, one per core of the machines this runs on.
run_target() {
  local t="$1"
  local corpus="$out/corpus/$t"
  local artifacts="$out/artifacts/$t/"
  local log="$out/$t.log"
  mkdir -p "$corpus" "$artifacts"
  echo "== $t: ${seconds}s"
  local start=$SECONDS
  local status=0
  local options=(-max_total_time="$seconds" -print_final_stats=1 -timeout=30 -rss_limit_mb=2048
                 -artifact_prefix="$artifacts")
  # Number syntax tokens help every target that reads text.
  [ "$t" = typed_file_fuzz ] || options+=(-dict=fuzz/numbers.dict)
  # The first folder receives new entries; the seeds are only read.
  "build-fuzz/fuzz/$t" "$corpus" "fuzz/corpus/$t" "${options[@]}" >"$log" 2>&1 || status=$?
  local took=$((SECONDS - start))
  local execs rate added cov verdict
  execs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)"
  rate="$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)"
  added="$(sed -n 's/^stat::new_units_added: *//p' "$log" | tail -1)"
  cov="$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2 || true)"
  if [ "$status" -eq 0 ]; then
    verdict="ok"
  else
    verdict="FAILED (exit $status)"
    {
      echo "--- $t failed; the end of $log:"
      grep -v '^#[0-9]' "$log" | tail -40 || true
      for a in "$artifacts"*; do
        [ -f "$a" ] && echo "--- reproduce: build-fuzz/fuzz/$t $a"
      done
    } >"$out/$t.failure"
  fi
  printf '%-18s %10s execs %6ss %8s/s  cov %-6s new %-5s %s\n' "$t" "${execs:-?}" "$took" \
    "${rate:-?}" "${cov:-?}" "${added:-?}" "$verdict" >"$out/$t.line"
}

for t in "${targets[@]}"; do
  rm -f "$out/$t.line" "$out/$t.failure"
  while (($(jobs -rp | wc -l) >= 2)); do wait -n || true; done
  run_target "$t" &
done
wait

summary=()
failed=0
for t in "${targets[@]}"; do
  if [ -f "$out/$t.failure" ]; then
    cat "$out/$t.failure"
    failed=1
  fi
  line="$(cat "$out/$t.line" 2>/dev/null || echo "$t: no result")"
  [ -f "$out/$t.line" ] || failed=1
  summary+=("$line")
done

echo
echo "== fuzzing summary (logs, corpus and crash inputs in $out)"
printf '%s\n' "${summary[@]}"
echo "build ${build_seconds}s, total $((SECONDS - script_start))s"
exit "$failed"
