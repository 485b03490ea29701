#!/usr/bin/env bash
# A table file whose one line is SIZE bytes (1 GiB unless given) opens,
# shows its row and saves as a table byte for byte, the window in a memory
# cgroup of LIMIT (2 GiB unless given): memory_limit_tests run through
# tools/in-memory-cgroup.sh, which reports the group's peak. The file is
# made outside the group, so that its pages in the system's cache are not
# counted; the copy the save writes is. Needs root, as memory cgroups do.
#
#     tests/app/long_line_in_memory_limit.sh build/tests/memory_limit_tests [SIZE [LIMIT]]
set -euo pipefail
program=$1
size=${2:-1073741824}
limit=${3:-2G}
root="$(cd "$(dirname "$0")/../.." && pwd)"
# Without root or memory cgroups there is no limit to run in: told, and
# skipped (77, as ctest is told).
if [ "$(id -u)" -ne 0 ] || { [ ! -d /sys/fs/cgroup/memory ] && ! grep -qw memory /sys/fs/cgroup/cgroup.controllers 2>/dev/null; }; then
  echo "$0: skipped: a memory cgroup needs root and the cgroup file system" >&2
  exit 77
fi
dir="$(mktemp -d "${TMPDIR:-/tmp}/vendramo-long-line.XXXXXX")"
trap 'rm -rf "$dir"' EXIT

# "1=", then SIZE bytes of a run of digits and letters, then CR LF: what a
# save writes back as it stands. `yes` ends when `head` has had enough.
{ printf '1='; head -c "$size" < <(yes 0123456789abcdefghijklmnopqrstuvwxyz | tr -d '\n'); printf '\r\n'; } \
  >"$dir/line.nkw"
[ "$(stat -c %s "$dir/line.nkw")" -eq $((size + 4)) ] || { echo "$0: could not make the file" >&2; exit 1; }
status=0
VENDRAMO_LONG_LINE_FILE="$dir/line.nkw" VENDRAMO_LONG_LINE_COPY="$dir/copy.nkw" QT_QPA_PLATFORM=offscreen \
  "$root/tools/in-memory-cgroup.sh" "$limit" "$program" || status=$?
# 3: no group could be made here (a container may give none); it said why.
if [ "$status" -eq 3 ]; then
  echo "$0: skipped: no memory cgroup can be made here" >&2
  exit 77
fi
[ "$status" -eq 0 ] || exit "$status"
cmp "$dir/line.nkw" "$dir/copy.nkw"
echo "saved byte for byte: $(stat -c %s "$dir/copy.nkw") bytes"
