#!/usr/bin/env bash
# End-to-end tests: starts the built editor on a virtual X display under a
# window manager and uses it as a person would, through X input events only
# (keys, typing, mouse clicks); what it shows is read back through the window
# system (window names and geometry, the clipboard, OCR of a window's
# pixels), and what it wrote is read from the files on disk.
#
# Usage: tests/e2e/run_e2e.sh PROGRAM [SCREENSHOT_FOLDER [SCENARIO...]]
#   PROGRAM            the built editor, e.g. build/app/vendramo; the build
#                      folder it lies in is installed for the desktop entry
#   SCREENSHOT_FOLDER  where to write main-window-loaded.png, choose-type.png,
#                      exit-confirm.png, progress.png, help-window.png,
#                      big-file-first-rows.png, big-file-last-rows.png,
#                      find-dialog.png, selection.png and overview.png
#                      (default, or when given as "": the run's work folder,
#                      which is removed after a passing run)
#   SCENARIO           the name of a file in tests/e2e/scenarios/ (".sh" may
#                      be left off): only those run, in the order given;
#                      without any, every scenario runs, in the order below
# Set E2E_BIG_ROWS to the number of rows of the big file (default 200000000;
# 1073741824 for the pictures of the 1 GiB file in docs/); the file of known
# shape the value overview is checked on then has as many rows (else
# 30000000).
#
# Needs: Xvfb, openbox, xdotool, xdpyinfo, xwininfo, xprop, xmodmap, xset,
# xclip, import and convert (imagemagick), gio (libglib2.0-bin); tesseract with Russian data for the
# text checks (skipped without it). tools/e2e.sh installs them.
# Every wait is bounded; the last line is "N passed, M failed[, K skipped]";
# the exit status is non-zero when anything failed.
# Set E2E_KEEP=1 to keep the work folder after a passing run.
#
# This file is the runner alone. The steps the scenarios share (the display,
# windows, pictures, input, the program, reading back what it shows and
# wrote, the results) are in tests/e2e/steps/, and each scenario is a file of
# its own in tests/e2e/scenarios/ that defines run_scenario.
# Each scenario runs in a subshell of its own, so that nothing it sets or
# starts outlives it (its program is stopped if it is still running). The
# scenarios share the run's work folder as their scratch folder: each makes
# the files it opens there, under names of its own, short so that the whole
# path fits the status bar in the pictures. The program each starts keeps its
# settings, caches, saves' records and runtime files in a folder of the
# scenario's own in it. So no scenario depends on what another left, and any
# can run alone, or beside another.
# Two run at a time, each on a display of its own (a lane, which takes the
# next scenario no lane has taken, in the order below): much of a scenario is
# waiting for windows and drawing, so two at a time take about two thirds of
# the time of one after another, even on two cores. Set E2E_DISPLAYS=1 to
# run them one after another on one display.
set -uo pipefail

here=$(dirname "$(realpath "$0")")
# Every scenario in tests/e2e/scenarios/, in the order a full run takes: the
# small files first, the desktop entry with its 3 GiB file last.
order=(typed_file_saves table_file_saves big_file_rows_and_edits value_overview plot_and_figures
       desktop_entry_cancel_and_help)

usage() {
  echo "usage: $0 PROGRAM [SCREENSHOT_FOLDER [SCENARIO...]]" >&2
  echo "scenarios: ${order[*]}" >&2
  exit 2
}
[ $# -ge 1 ] || usage
program=$(realpath -e "$1" 2>/dev/null) || { echo "no program at $1" >&2; exit 2; }
[ -x "$program" ] || { echo "not executable: $program" >&2; exit 2; }
shots=${2:-}
shift
[ $# -gt 0 ] && shift

# A scenario file left out of the order would be left out of every full run.
for file in "$here"/scenarios/*.sh; do
  name=$(basename "$file" .sh)
  [[ " ${order[*]} " == *" $name "* ]] || { echo "$file is missing from the runner's order" >&2; exit 2; }
done
chosen=()
(($#)) || set -- "${order[@]}"
for name in "$@"; do
  name=${name%.sh}
  [ -f "$here/scenarios/$name.sh" ] || { echo "no scenario $name" >&2; usage; }
  chosen+=("$name")
done

missing=()
for tool in Xvfb xdpyinfo openbox xdotool xwininfo xprop xmodmap xset xclip import convert od gio; do
  command -v "$tool" >/dev/null || missing+=("$tool")
done
if ((${#missing[@]})); then
  echo "missing tools: ${missing[*]} (tools/e2e.sh installs them)" >&2
  exit 2
fi
have_ocr=false
if command -v tesseract >/dev/null && tesseract --list-langs 2>/dev/null | grep -qx rus; then
  have_ocr=true
fi

# A short name, so that the whole file name fits the status bar in the pictures.
work=$(mktemp -d "${TMPDIR:-/tmp}/vdm.XXXXXX")
shots=${shots:-$work}
mkdir -p "$shots"
shots=$(realpath "$shots")
results="$work/results"
: >"$results"
export LC_ALL=C.UTF-8

for steps in "$here"/steps/*.sh; do
  # shellcheck source=/dev/null
  source "$steps"
done

# Each lane runs in a process group of its own, so that cleanup ends all that
# it started: its display, window manager and program.
lanes=()
cleanup() {
  local lane
  for lane in "${lanes[@]}"; do kill -TERM -- "-$lane" 2>/dev/null; done
  ((${#lanes[@]} == 0)) || wait "${lanes[@]}"
  lanes=()
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# run_one NAME: the scenario in a subshell, with a folder of its own for its
# program's settings, caches, records and runtime files, and for the
# pictures its steps take along the way. Its settings start with the file
# dialogs' history of an earlier open in the work folder (see
# file_dialogs_have_been_in).
run_one() {
  (
    scratch="$work/$1"
    config="$scratch/config" runtime="$scratch/runtime"
    mkdir -m 700 "$config" "$runtime" || exit 1
    file_dialogs_have_been_in "$work"
    trap 'stop "$app_pid"' EXIT # a scenario that stopped early leaves the program running
    trap 'exit 130' INT TERM
    # shellcheck source=/dev/null
    source "$here/scenarios/$1.sh"
    why=""
    run_scenario
  )
}

# run_lane K: on a display of its own, every chosen scenario that no other
# lane has taken yet, in order (a scenario is taken by making its folder).
run_lane() {
  trap stop_display EXIT
  trap 'exit 143' TERM
  if ! start_display "$work/display-$1"; then
    scenario="set-up"
    fail "the virtual display with its window manager starts"
    return 1
  fi
  echo "display $DISPLAY; work folder $work; screenshots in $shots"
  local name scenario_started
  for name in "${chosen[@]}"; do
    mkdir "$work/$name" 2>/dev/null || continue
    scenario_started=$SECONDS
    run_one "$name"
    echo "# $name took $((SECONDS - scenario_started))s"
  done
}

started=$SECONDS
$have_ocr || echo "no tesseract with Russian data: text checks are skipped"
displays=${E2E_DISPLAYS:-2}
((displays > ${#chosen[@]})) && displays=${#chosen[@]}
set -m
for ((k = 1; k <= displays; k++)); do
  (run_lane "$k") &
  lanes+=($!)
done
wait "${lanes[@]}"
lanes=()
set +m
echo "took $((SECONDS - started))s"
passed=$(count pass) failed=$(count fail) skipped=$(count skip)
if ((failed == 0)) && [ "${E2E_KEEP:-0}" != 1 ]; then
  rm -rf "$work"
else
  echo "kept $work"
fi
echo "$passed passed, $failed failed$( ((skipped)) && echo ", $skipped skipped")"
((failed == 0))
