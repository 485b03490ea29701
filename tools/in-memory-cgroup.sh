#!/usr/bin/env bash
# Runs a command in a memory cgroup of its own, limited to LIMIT bytes
# (suffixes K, M, G), and says afterwards how much memory the group used at
# most and whether the system killed anything in it for want of memory.
# Needs root and the cgroup file system (v1 under /sys/fs/cgroup/memory, or
# v2 with the memory controller) in which a group can be made; where none
# can be (no root, no cgroups, or a container that gives none), it says why
# and exits with 3, running nothing.
#
#     tools/in-memory-cgroup.sh 1G build/bench/files_bench --benchmark_filter=EditTheEndAndSaveAs4GiB
set -euo pipefail
[ $# -ge 2 ] || { echo "usage: $0 LIMIT command [arguments...]" >&2; exit 2; }
[ "$(id -u)" -eq 0 ] || { echo "$0: a memory cgroup needs root" >&2; exit 3; }
limit=$(numfmt --from=iec "$1"); shift
name="vendramo-$$"
if [ -d /sys/fs/cgroup/memory ]; then
  group=/sys/fs/cgroup/memory/$name
  mkdir "$group" || { echo "$0: cannot make a memory cgroup in /sys/fs/cgroup/memory" >&2; exit 3; }
  echo "$limit" > "$group/memory.limit_in_bytes"
  peak_file=memory.max_usage_in_bytes
  kills() { awk '$1 == "oom_kill" { print $2 }' "$group/memory.oom_control"; }
elif grep -qw memory /sys/fs/cgroup/cgroup.controllers 2>/dev/null; then
  group=/sys/fs/cgroup/$name
  mkdir "$group" || { echo "$0: cannot make a memory cgroup in /sys/fs/cgroup" >&2; exit 3; }
  echo "$limit" > "$group/memory.max"
  peak_file=memory.peak
  kills() { awk '$1 == "oom_kill" { print $2 }' "$group/memory.events"; }
else
  echo "$0: no memory cgroups on this system" >&2; exit 3
fi
status=0
bash -c 'echo $$ > "$1/cgroup.procs"; shift; exec "$@"' _ "$group" "$@" || status=$?
echo "memory cgroup of $(numfmt --to=iec "$limit"): peak $(numfmt --to=iec "$(cat "$group/$peak_file" 2>/dev/null || echo 0)"), out-of-memory kills $(kills)"
rmdir "$group" 2>/dev/null || true
exit "$status"
