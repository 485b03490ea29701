#!/usr/bin/env bash
# Compiles, each on its own, the source files that the plain build of the
# portable file code (tools/portable-files.sh) leaves out: Linux's side of
# the file seam and the tests of what only Linux's files do. Together with
# that build, every source file is compiled alone at least once, so that a
# file that uses a header it does not include fails here, as it would in a
# plain build, even when the unity build hides it.
#
#     tools/compile-alone.sh
#
# Needs the portable build configured (build-portable/compile_commands.json).
# Configures a plain Linux build in build-alone/ for its compile commands,
# builds nothing there, and checks each file with -fsyntax-only.
set -euo pipefail
cd "$(dirname "$0")/.."

[ -f build-portable/compile_commands.json ] || {
  echo "build-portable/ is not configured: run tools/portable-files.sh --build-only first" >&2
  exit 2
}
cmake -S . -B build-alone -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_UNITY_BUILD=OFF \
  -DVENDRAMO_BUILD_BENCH=OFF -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null

python3 - build-alone/compile_commands.json build-portable/compile_commands.json <<'PY' >build-alone/alone-commands.txt
import json, shlex, sys
linux, portable = (json.load(open(p)) for p in sys.argv[1:3])
compiled = {entry["file"] for entry in portable}
for entry in linux:
    source = entry["file"]
    if source in compiled or "/build-" in source or source.endswith(("mocs_compilation.cpp", ".cxx")):
        continue
    args = shlex.split(entry["command"])
    # The object file is not wanted: only whether the file compiles alone.
    out = []
    skip = False
    for arg in args:
        if skip:
            skip = False
            continue
        if arg == "-o":
            skip = True
            continue
        out.append(arg)
    print(entry["directory"] + "\t" + " ".join(shlex.quote(a) for a in out) + " -fsyntax-only")
PY

count=$(wc -l <build-alone/alone-commands.txt)
echo "compiling ${count} files alone"
status=0
while IFS=$'\t' read -r dir command; do
  printf '%s\0%s\0' "$dir" "$command"
done <build-alone/alone-commands.txt |
  xargs -0 -n 2 -P "$(nproc)" bash -c 'cd "$0" && eval "$1"' || status=$?
exit "$status"
