#!/usr/bin/env bash
# Compiles each source file of a unity build on its own, as a plain build
# (no unity build) would, and stops at the first that does not compile: a
# file that uses a header it does not include compiles in its unity batch,
# where a file before it included the header, and fails in a plain build.
#
#     tools/compile-alone.sh [BUILD_DIR [PLAIN_DIR]]     (default: build)
#
# BUILD_DIR must be a built unity build configured with
# CMAKE_EXPORT_COMPILE_COMMANDS=ON, as tools/setup.sh makes build/. Each file
# is compiled with its batch's own command, precompiled header included, and
# -fsyntax-only: the check reads every file as a plain build would and
# writes nothing, in a fraction of a plain build's time. Files that a unity
# build compiles on their own already (those with options of their own) are
# left out, and so are those that PLAIN_DIR, a plain build configured with
# CMAKE_EXPORT_COMPILE_COMMANDS=ON, compiles: the test command builds the
# portable file code plain, and checks here only what Linux's build alone
# takes (Linux's side of the file seam and its tests).
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
plain="${2:-}"
plain_commands=/dev/null
if [ -n "$plain" ]; then
  plain_commands="$plain/compile_commands.json"
  [ -f "$plain_commands" ] || { echo "$plain_commands is missing" >&2; exit 2; }
fi
[ -f "$build/compile_commands.json" ] || {
  echo "$build/compile_commands.json is missing: configure $build with -DCMAKE_EXPORT_COMPILE_COMMANDS=ON" >&2
  exit 2
}

list="$build/compile-alone.commands"
python3 - "$build/compile_commands.json" "$plain_commands" >"$list" <<'PY'
import json, re, shlex, sys
text = open(sys.argv[2]).read()
compiled_plain = {entry["file"] for entry in json.loads(text)} if text.strip() else set()
for entry in json.load(open(sys.argv[1])):
    batch = entry["file"]
    if not re.search(r"/Unity/unity_\d+_cxx\.cxx$", batch):
        continue  # compiled on its own already
    sources = re.findall(r'^#include "([^"]+)"', open(batch).read(), re.M)
    args = shlex.split(entry["command"])
    # Drop the object file; the batch's name is where each source goes.
    out, skip = [], False
    for arg in args:
        if skip:
            skip = False
            continue
        if arg == "-o":
            skip = True
            continue
        out.append(arg)
    for source in sources:
        if source in compiled_plain:
            continue
        command = [source if a == batch else a for a in out] + ["-fsyntax-only"]
        print(entry["directory"] + "\t" + source + "\t" + " ".join(shlex.quote(a) for a in command))
PY

echo "compiling $(wc -l <"$list") files of $build's unity batches each on its own${plain:+ (the others are compiled in $plain)}"
cut -f1,3 "$list" | tr '\t\n' '\0\0' |
  xargs -0 -n 2 -P "$(nproc)" bash -c 'cd "$0" && eval "$1"'
