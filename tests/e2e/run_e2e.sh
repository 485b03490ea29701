#!/usr/bin/env bash
# End-to-end tests: starts the built editor on a virtual X display under a
# window manager and uses it as a person would, through X input events only
# (keys, typing, mouse clicks); what it shows is read back through the window
# system (window names and geometry, the clipboard, OCR of a window's
# pixels), and what it wrote is read from the files on disk.
#
# Usage: tests/e2e/run_e2e.sh PROGRAM [SCREENSHOT_FOLDER]
#   PROGRAM            the built editor, e.g. build/app/vendramo; the build
#                      folder it lies in is installed for the desktop entry
#   SCREENSHOT_FOLDER  where to write main-window-loaded.png, choose-type.png,
#                      exit-confirm.png, progress.png, help-window.png,
#                      big-file-first-rows.png, big-file-last-rows.png,
#                      find-dialog.png, selection.png and overview.png
#                      (default: the run's work folder, which is removed
#                      after a passing run)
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
set -uo pipefail

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: $0 PROGRAM [SCREENSHOT_FOLDER]" >&2
  exit 2
fi
program=$(realpath -e "$1" 2>/dev/null) || { echo "no program at $1" >&2; exit 2; }
[ -x "$program" ] || { echo "not executable: $program" >&2; exit 2; }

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
shots=${2:-$work}
mkdir -p "$shots"
shots=$(realpath "$shots")
runtime="$work/runtime"
mkdir -m 700 "$runtime"
# Every program this script starts keeps its settings (XDG_CONFIG_HOME) here,
# in the run's own folder: the user's settings neither steer the run nor take
# its changes (the overview shown or hidden, the file dialog's last folder).
config="$work/config"
mkdir -m 700 "$config"
export LC_ALL=C.UTF-8

# --- results -------------------------------------------------------------------

passed=0 failed=0 skipped=0
scenario=""

pass() {
  passed=$((passed + 1))
  echo "ok - $scenario: $1"
}

fail() {
  failed=$((failed + 1))
  echo "FAIL - $scenario: $1${2:+ ($2)}"
  # The whole screen as it was, to see what went wrong.
  [ -n "${DISPLAY:-}" ] && import -window root "$work/failure-$failed.png" 2>/dev/null
  return 1
}

skip() {
  skipped=$((skipped + 1))
  echo "skip - $scenario: $1${2:+ ($2)}"
}

# check NAME COMMAND...: one result for whether COMMAND succeeds.
check() {
  local name=$1
  shift
  why=""
  if "$@"; then pass "$name"; else fail "$name" "${why:-}"; fi
}

# --- processes -----------------------------------------------------------------

xvfb_pid="" wm_pid="" app_pid=""

exited() { # PID: gone, or a zombie waiting to be reaped
  [ ! -e "/proc/$1" ] || [ "$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null)" = Z ]
}

stop() { # PID: ends a process this script started, and reaps it
  [ -n "$1" ] || return 0
  if ! exited "$1"; then
    kill "$1" 2>/dev/null
    wait_until 5 exited "$1" || kill -9 "$1" 2>/dev/null
  fi
  wait "$1" 2>/dev/null
  return 0
}

cleanup() {
  stop "$app_pid"
  stop "$wm_pid"
  stop "$xvfb_pid"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# wait_until SECONDS COMMAND...: runs COMMAND every 0.1 s until it succeeds;
# fails once SECONDS have passed.
wait_until() {
  local deadline=$(($(date +%s%N) / 1000000 + $1 * 1000))
  shift
  until "$@"; do
    (($(date +%s%N) / 1000000 >= deadline)) && return 1
    sleep 0.1
  done
}

# --- the display -----------------------------------------------------------------

# Xvfb picks a free display itself and says which on file descriptor 3.
# Without -noreset it would start afresh whenever its last client left, losing
# the keys set up below and refusing connections meanwhile.
start_server() {
  : >"$work/display"
  Xvfb -displayfd 3 -noreset -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>>"$work/xvfb.log" &
  xvfb_pid=$!
  wait_until 15 test -s "$work/display" || { echo "Xvfb did not start" >&2; return 1; }
  DISPLAY=":$(tr -d '[:space:]' <"$work/display")"
  export DISPLAY
  wait_until 10 xdpyinfo >/dev/null 2>&1 || { echo "Xvfb on $DISPLAY does not answer" >&2; return 1; }
}

start_display() {
  local try
  for try in 1 2 3; do
    start_server && break
    echo "Xvfb, try $try of 3, failed" >&2
    stop "$xvfb_pid"
    xvfb_pid=""
  done
  [ -n "$xvfb_pid" ] || return 1

  # A key held down while the machine is busy must not repeat.
  xset r off

  # The menus' access keys are Cyrillic letters. Xvfb has a US keyboard, so the
  # letters they need go on spare keys, as on a Russian keyboard; xdotool then
  # presses real keys instead of remapping one on the fly for each letter.
  # Every letter the scenarios press must be here: a letter remapped on the
  # fly can reach the program before it has heard of the new mapping.
  local letters=(ef o ha ka yeru es te u i) spare=() letter i=0
  mapfile -t spare < <(xmodmap -pke | awk 'NF == 3 { print $2 }' | tail -n 12)
  for letter in "${letters[@]}"; do
    xmodmap -e "keycode ${spare[$i]:-none} = Cyrillic_$letter Cyrillic_${letter^^}" ||
      { echo "no spare key for Cyrillic_$letter" >&2; return 1; }
    i=$((i + 1))
  done

  # openbox gives the windows their frames and title bars, and focus.
  XDG_CONFIG_HOME="$config" XDG_CACHE_HOME="$work/cache" openbox --sm-disable >"$work/openbox.log" 2>&1 &
  wm_pid=$!
  wait_until 15 wm_running || { echo "openbox did not start: $(cat "$work/openbox.log")" >&2; return 1; }
  (($(xmodmap -pke | grep -c Cyrillic_) == ${#letters[@]})) || { echo "the Cyrillic keys are gone" >&2; return 1; }
}

wm_running() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; }

# --- windows -------------------------------------------------------------------

found=""

# find_window REGEX [ID...]: the first visible window whose name matches
# REGEX and that is none of the IDs; sets $found.
find_window() {
  local regex=$1 id known
  shift
  for id in $(xdotool search --onlyvisible --name "$regex" 2>/dev/null); do
    for known in "$@"; do [ "$id" = "$known" ] && continue 2; done
    found=$id
    return 0
  done
  return 1
}

# wait_window SECONDS REGEX [ID...]: waits for such a window; sets $found.
wait_window() {
  local seconds=$1
  shift
  found=""
  wait_until "$seconds" find_window "$@" && return 0
  why="no window named /$1/ within ${seconds}s; showing: $(list_windows)"
  program_state
  return 1
}

# program_state: adds to $why when the program has ended (and how).
program_state() {
  local status
  [ -n "$app_pid" ] && exited "$app_pid" || return 0
  wait "$app_pid"
  status=$?
  app_pid=""
  if ((status > 128)); then
    why+="; the program was killed by signal $((status - 128))"
  else
    why+="; the program has ended with status $status"
  fi
}

list_windows() {
  local id out=""
  for id in $(xdotool search --onlyvisible --name . 2>/dev/null); do
    out+="[$(xdotool getwindowname "$id" 2>/dev/null)] "
  done
  echo "${out:-none}"
}

viewable() { xwininfo -id "$1" 2>/dev/null | grep -q IsViewable; }
not_viewable() { ! viewable "$1"; }

# wait_gone SECONDS ID: waits until the window is closed.
wait_gone() {
  wait_until "$1" not_viewable "$2" && return 0
  why="window $2 still open"
  return 1
}

# only_main: the main window is the only window showing.
only_main() {
  if find_window . "$main"; then
    why="also showing: $(list_windows)"
    return 1
  fi
  viewable "$main" || { why="the main window is gone"; return 1; }
}

# no_window_for MILLISECONDS: no window besides the main window shows up
# meanwhile (there is no event to wait for when nothing is to happen).
no_window_for() {
  local end=$(($(date +%s%N) / 1000000 + $1))
  while (($(date +%s%N) / 1000000 < end)); do
    only_main || return 1
    sleep 0.1
  done
  only_main
}

# settles COMMAND...: COMMAND comes true within 3 s. The program places its
# windows once more when the window manager has framed them, and there is no
# event to wait for.
settles() { wait_until 3 "$@"; }

# geometry ID: the client area (x y w h) and the frame's extents (fl fr ft fb).
geometry() {
  local info extents
  info=$(xwininfo -id "$1") || return 1
  x=$(sed -n 's/.*Absolute upper-left X: *//p' <<<"$info")
  y=$(sed -n 's/.*Absolute upper-left Y: *//p' <<<"$info")
  w=$(sed -n 's/.*Width: *//p' <<<"$info")
  h=$(sed -n 's/.*Height: *//p' <<<"$info")
  extents=$(xprop -id "$1" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= *//p' | tr -d ,)
  read -r fl fr ft fb <<<"${extents:-0 0 0 0}"
}

# client_size ID W H: the window's client area is W x H.
client_size() {
  geometry "$1" || return 1
  ((w == $2 && h == $3)) && return 0
  why="client area ${w}x$h"
  return 1
}

# outer_size ID W H: the window with its frame is W x H.
outer_size() {
  geometry "$1" || return 1
  ((w + fl + fr == $2 && h + ft + fb == $3)) && return 0
  why="outer size $((w + fl + fr))x$((h + ft + fb))"
  return 1
}

# centred_on_screen ID SLACK: the framed window's centre is within SLACK
# pixels of the screen's centre.
centred_on_screen() {
  local screen sw sh cx cy dx dy
  screen=$(xwininfo -root | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w, h }')
  read -r sw sh <<<"$screen"
  geometry "$1" || return 1
  # Doubled, so that half pixels count.
  cx=$((2 * (x - fl) + w + fl + fr)) cy=$((2 * (y - ft) + h + ft + fb))
  dx=$((cx - sw)) dy=$((cy - sh))
  ((dx >= -2 * $2 && dx <= 2 * $2 && dy >= -2 * $2 && dy <= 2 * $2)) && return 0
  why="framed window's centre off the screen's by $((dx / 2)),$((dy / 2))"
  return 1
}

# centred_over ID PARENT: the client areas' centres are at most 2 pixels apart.
centred_over() {
  local px py pw ph dx dy
  geometry "$2" || return 1
  px=$x py=$y pw=$w ph=$h
  geometry "$1" || return 1
  dx=$((2 * x + w - 2 * px - pw)) dy=$((2 * y + h - 2 * py - ph))
  ((dx >= -4 && dx <= 4 && dy >= -4 && dy <= 4)) && return 0
  why="off the main window's centre by $((dx / 2)),$((dy / 2))"
  return 1
}

# grab ID OUT [client]: a PNG picture of the window with its frame (or of its
# client area alone), once two grabs in a row agree (drawing has settled).
# Grabs are compared as PPM, which carries no time stamp.
grab() {
  local id=$1 out=$2 crop i
  geometry "$id" || return 1
  if [ "${3:-}" = client ]; then
    crop="${w}x$h+$x+$y"
  else
    crop="$((w + fl + fr))x$((h + ft + fb))+$((x - fl))+$((y - ft))"
  fi
  import -window root -crop "$crop" +repage "$work/grab-a.ppm" 2>/dev/null || return 1
  for i in 1 2 3 4 5 6 7 8 9 10; do
    sleep 0.15
    import -window root -crop "$crop" +repage "$work/grab-b.ppm" 2>/dev/null || return 1
    cmp -s "$work/grab-a.ppm" "$work/grab-b.ppm" && break
    mv "$work/grab-b.ppm" "$work/grab-a.ppm"
  done
  convert "$work/grab-a.ppm" -strip -define png:exclude-chunks=date,time "$out"
}

# frame_crop ID: the framed window's place, as import's -crop takes it.
frame_crop() {
  geometry "$1" || return 1
  echo "$((w + fl + fr))x$((h + ft + fb))+$((x - fl))+$((y - ft))"
}

# screenshot ID NAME: saves the framed window as NAME in the screenshot folder.
screenshot() {
  grab "$1" "$shots/$2" && [ -s "$shots/$2" ] && return 0
  why="no picture"
  return 1
}

# main_ready: the main window has the focus, and the program has taken it:
# the grid editor's text cursor blinks, off and on again (a single change
# could be the repaint of what a closed dialog covered). Until then the menus'
# access keys can go amiss (Qt matches them only in the window it holds
# active), and so can keys meant for the editor. Needed whenever the main
# window gets the focus back; there is no other sign of it.
main_ready() {
  activate "$main"
  geometry "$main" || return 1
  local crop="${w}x$h+$x+$y" state=0 deadline=$(($(date +%s%N) / 1000000 + 5000))
  rm -f "$work"/blink-*.ppm
  import -window root -crop "$crop" +repage "$work/blink-first.ppm" 2>/dev/null
  while (($(date +%s%N) / 1000000 < deadline)); do
    sleep 0.1
    import -window root -crop "$crop" +repage "$work/blink-now.ppm" 2>/dev/null || break
    if ((state == 0)); then # waiting for a change
      cmp -s "$work/blink-first.ppm" "$work/blink-now.ppm" ||
        { mv "$work/blink-now.ppm" "$work/blink-second.ppm"; state=1; }
    elif ! cmp -s "$work/blink-second.ppm" "$work/blink-now.ppm"; then # and the next
      cmp -s "$work/blink-first.ppm" "$work/blink-now.ppm" && return 0 # back as it was
      mv "$work/blink-second.ppm" "$work/blink-first.ppm"
      mv "$work/blink-now.ppm" "$work/blink-second.ppm"
    fi
  done
  why="the editor's text cursor does not blink"
  return 1
}

# back_to_main: main_ready after a dialog has closed; only a failure is told.
back_to_main() {
  why=""
  main_ready || fail "the main window takes the keyboard back" "$why"
}

# --- input -----------------------------------------------------------------------

# activate ID: gives the window the focus, as a click on it would.
activate() {
  timeout 5 xdotool windowactivate --sync "$1" >/dev/null 2>&1 ||
    timeout 5 xdotool windowfocus --sync "$1" >/dev/null 2>&1
}

keys() { xdotool key --delay 40 "$@"; }
type_text() { xdotool type --delay 15 -- "$1"; }

# menu LETTER: opens the "&Файл" menu with Alt+Ф and picks the item whose
# access key is LETTER (a Cyrillic keysym name), pressed only once the menu
# shows; the menu must then close.
menu() {
  keys alt+Cyrillic_ef
  wait_until 3 menu_popup || { fail "Alt+Ф opens the Файл menu" "no menu shows"; return 1; }
  keys "$1"
  wait_until 5 no_menu_popup && return 0
  fail "the menu closes when its item's access key is pressed" "still open after $1"
}

# menu_popup: a menu of the program shows (a window of its own class, with
# override-redirect, beside the main window); sets $found.
menu_popup() {
  local id
  for id in $(xdotool search --onlyvisible --class '^Vendramo$' 2>/dev/null); do
    [ "$id" = "$main" ] && continue
    xwininfo -id "$id" 2>/dev/null | grep -q 'Override Redirect State: yes' || continue
    found=$id
    return 0
  done
  return 1
}
no_menu_popup() { ! menu_popup; }

# table_menu LETTER: the same for the "&Таблица" menu (Alt+Т).
table_menu() {
  keys alt+Cyrillic_te
  wait_until 3 menu_popup || { fail "Alt+Т opens the Таблица menu" "no menu shows"; return 1; }
  keys "$1"
  wait_until 5 no_menu_popup && return 0
  fail "the menu closes when its item's access key is pressed" "still open after $1"
}

# click ID X Y: a left click at X,Y in the window's client area.
click() {
  xdotool mousemove --window "$1" --sync "$2" "$3" && xdotool click 1
}

# file_dialog_enter ID PATH: types PATH into the focused name field of Qt's
# file dialog and presses Enter; the dialog must close.
file_dialog_enter() {
  type_text "$2"
  keys Return
  wait_gone 10 "$1"
}

# --- reading back ----------------------------------------------------------------

# The value under the grid's editor, as the clipboard gets it from Home,
# Shift+End, Ctrl+C (Ctrl+A selects every row, and Ctrl+C with rows selected
# copies the rows). The clipboard first holds a stand-in, so that an old
# value cannot pass for a new one.
copied=""
copy_value() {
  stand_in
  keys Home shift+End ctrl+c
  wait_until 5 clipboard_taken
}

stand_in() {
  printf '(nothing copied)' | xclip -selection clipboard -i # serves it until the program takes over
}

clipboard_taken() {
  copied=$(timeout 5 xclip -o -selection clipboard 2>/dev/null)
  [ "$copied" != '(nothing copied)' ]
}

# value_is TEXT: the grid's editor holds TEXT.
value_is() {
  copy_value
  [ "$copied" = "$1" ] && return 0
  why="copied '$copied'"
  return 1
}

hex() { od -An -v -tx1 "$1" 2>/dev/null | tr -d ' \n'; }

# bytes_are FILE HEX: the file holds exactly these bytes.
bytes_are() {
  local have
  have=$(hex "$1")
  [ -e "$1" ] && [ "$have" = "$2" ] && return 0
  why="$1 holds '${have:-nothing}'"
  return 1
}

# bytes_become SECONDS FILE HEX: the file comes to hold these bytes.
bytes_become() {
  wait_until "$1" bytes_are "$2" "$3" && return 0
  bytes_are "$2" "$3"
}

# OCR compares letters loosely: case, look-alike Latin and Cyrillic letters,
# I l 1 | ! (and how many of them stand in a row), punctuation and spaces do
# not count.
loose() {
  sed -e 's/.*/\L&/' -e 'y/аеорсухк/aeopcyxk/' -e 's/[il1|!]/l/g' -e 's/[^[:alnum:]]//g' -e 's/l\+/l/g' |
    tr -d '\n'
}

# shows_text NAME ID TEXT...: the window's client area reads each TEXT (OCR).
shows_text() {
  local name=$1 id=$2 text seen
  shift 2
  if ! $have_ocr; then
    skip "$name" "no tesseract with Russian data"
    return 0
  fi
  if ! grab "$id" "$work/ocr.png" client; then
    fail "$name" "no picture of window $id"
    return 1
  fi
  # ocr_south=PIXELS reads only the lowest PIXELS lines of the window.
  if [ -n "${ocr_south:-}" ]; then
    convert "$work/ocr.png" -gravity South -crop "x$ocr_south+0+0" +repage "$work/ocr.png"
  fi
  convert "$work/ocr.png" -colorspace Gray -resize 300% "$work/ocr-big.png"
  text=$(tesseract "$work/ocr-big.png" stdout -l rus+eng --psm 6 2>/dev/null)
  seen=$(loose <<<"$text")
  latin="" seen_latin=""
  for wanted in "$@"; do
    [[ $seen == *"$(loose <<<"$wanted")"* ]] && continue
    # With both languages, Latin file names are now and then read as
    # Cyrillic letters: a second reading in English alone settles it. Small
    # digits (a plot's labels) are now and then misread at one scale and
    # read right at another: the picture is read at two more.
    if [ -z "$latin" ]; then
      latin=$(tesseract "$work/ocr-big.png" stdout -l eng --psm 6 2>/dev/null)
      for scale in 200 400; do
        convert "$work/ocr.png" -colorspace Gray -resize "$scale%" "$work/ocr-scaled.png"
        latin+=" / $(tesseract "$work/ocr-scaled.png" stdout -l rus+eng --psm 6 2>/dev/null)"
      done
      seen_latin=$(loose <<<"$latin")
    fi
    if [[ $seen_latin != *"$(loose <<<"$wanted")"* ]]; then
      fail "$name" "OCR read: $(tr '\n' ' ' <<<"$text") / $(tr '\n' ' ' <<<"$latin")"
      return 1
    fi
  done
  pass "$name"
}

# --- the program ---------------------------------------------------------------

main=""

# start_program [ARG...]: starts the editor (with the command line ARGs) and
# waits for its main window; sets $main.
start_program() {
  # No desktop's platform theme: Qt's own file dialogs, the same everywhere.
  env -u XDG_CURRENT_DESKTOP -u DESKTOP_SESSION -u QT_STYLE_OVERRIDE -u QT_SCALE_FACTOR \
    -u QT_SCREEN_SCALE_FACTORS -u QT_FONT_DPI -u SESSION_MANAGER \
    QT_QPA_PLATFORM=xcb QT_QPA_PLATFORMTHEME= \
    XDG_CONFIG_HOME="$config" XDG_CACHE_HOME="$work/cache" XDG_STATE_HOME="$work/state" XDG_RUNTIME_DIR="$runtime" \
    "$program" "$@" >>"$work/program.log" 2>&1 &
  app_pid=$!
  wait_window 30 '^Vendramo$' || return 1
  main=$found
  main_ready
}

# program_ends SECONDS: the program ends by itself, successfully.
program_ends() {
  local status
  wait_until "$1" exited "$app_pid" || { why="still running"; return 1; }
  wait "$app_pid"
  status=$?
  app_pid=""
  ((status == 0)) && return 0
  why="exit status $status"
  return 1
}

# ===================================================================================
# Scenario 1: a typed file, opened as SmallInt, saved as Byte and SmallInt, and
# saved once more through the question asked on closing.
# ===================================================================================
typed_file_scenario() {
  scenario="typed file"
  local file="$work/small.nkf" chooser dialog box question
  printf '\x05\x00\xc8\x00' >"$file"

  check "the main window opens, captioned \"Vendramo\"" start_program || return 1
  check "the main window is 277 x 295 with its frame" settles outer_size "$main" 277 295
  check "the main window is centred on the screen" settles centred_on_screen "$main" 1

  # Open: Alt+Ф, О; Qt's file dialog; the path typed into its name field.
  menu Cyrillic_o || return 1
  check "Файл > Открыть... shows the open dialog" wait_window 10 '^Open' "$main" || return 1
  dialog=$found
  activate "$dialog"
  check "the typed path opens the file" file_dialog_enter "$dialog" "$file" || return 1

  check "the type chooser asks for the type" wait_window 10 '^Выберите тип файла' "$main" || return 1
  chooser=$found
  check "the chooser's client area is 224 x 135" settles client_size "$chooser" 224 135
  check "the chooser is centred over the main window" settles centred_over "$chooser" "$main"
  check "screenshot of the chooser" screenshot "$chooser" choose-type.png
  shows_text "the chooser offers ShortInt first" "$chooser" \
    "Выберите тип числовых данных в файле:" "ShortInt (8 бит со знаком)"
  # The list has the focus: two steps down is SmallInt; Tab, Space presses OK.
  activate "$chooser"
  keys Down Down
  shows_text "SmallInt is picked in the chooser" "$chooser" "SmallInt (16 бит со знаком)"
  keys Tab space
  check "OK closes the chooser" wait_gone 10 "$chooser" || return 1
  back_to_main || return 1

  check "the file is loaded: row 1 holds 5" value_is 5
  keys Down
  check "row 2 holds 200" value_is 200
  check "opening leaves the file as it was" bytes_are "$file" 0500c800
  check "screenshot of the main window with the file loaded" screenshot "$main" main-window-loaded.png

  # Save As, confirmed with the preset name and filter: written back as Byte.
  menu Cyrillic_ka || return 1
  check "Файл > Сохранить как... shows the save dialog" wait_window 10 '^Save As' "$main" || return 1
  dialog=$found
  activate "$dialog"
  keys Return
  check "Enter confirms the preset name" wait_gone 10 "$dialog" || return 1
  check "a message box reports the save" wait_window 10 '^Vendramo$' "$main" || return 1
  box=$found
  activate "$box"
  shows_text "it says the file was saved as Byte" "$box" "Файл был сохранен под типом Byte"
  # The program centres the box's client area; the title bar then lifts the
  # framed box's centre by half its height, about 10 pixels here.
  check "the message box is centred on the screen" settles centred_on_screen "$box" 12
  check "the file holds the 1-byte records 05 C8" bytes_are "$file" 05c8
  keys Return
  check "Enter closes the message box" wait_gone 10 "$box" || return 1
  back_to_main || return 1

  # Row 2 becomes 300; Файл > Сохранить writes to the same file without asking.
  check "row 2 still holds 200" value_is 200
  type_text 300
  menu Cyrillic_ha || return 1
  check "Файл > Сохранить saves at once, with a report" wait_window 10 '^Vendramo$' "$main" || return 1
  box=$found
  activate "$box"
  shows_text "it says the file was saved as SmallInt" "$box" "Файл был сохранен под типом SmallInt"
  check "the file holds the 2-byte records 5 and 300" bytes_are "$file" 05002c01
  keys Return
  check "Enter closes the message box" wait_gone 10 "$box" || return 1
  back_to_main || return 1

  # Nothing changed since: Save does nothing at all.
  menu Cyrillic_ha || return 1
  check "Save without changes shows nothing" no_window_for 1500
  check "Save without changes leaves the file alone" bytes_are "$file" 05002c01

  # Row 1 becomes -1, then the window is closed: the question comes.
  keys Up
  check "row 1 still holds 5" value_is 5
  type_text -1
  keys alt+F4
  check "closing with unsaved changes asks" wait_window 10 '^Vendramo$' "$main" || return 1
  question=$found
  activate "$question"
  check "the question's client area is 304 x 75" settles client_size "$question" 304 75
  check "the question is centred over the main window" settles centred_over "$question" "$main"
  shows_text "the question names the file" "$question" "Сохранить изменения в документе" "small.nkf?"
  check "screenshot of the question" screenshot "$question" exit-confirm.png

  keys Escape
  check "Escape answers Cancel: the question closes" wait_gone 10 "$question" || return 1
  check "after Cancel the main window stays, alone" only_main
  check "after Cancel the file is untouched" bytes_are "$file" 05002c01

  back_to_main || return 1
  keys alt+F4
  check "closing again asks again" wait_window 10 '^Vendramo$' "$main" || return 1
  question=$found
  activate "$question"
  keys Return # "Да" has the focus
  check "\"Да\" saves: a message box reports it" wait_window 10 '^Vendramo$' "$main" "$question" || return 1
  box=$found
  activate "$box"
  shows_text "it says the file was saved as SmallInt" "$box" "Файл был сохранен под типом SmallInt"
  check "the file holds -1 and 300 as 2-byte records" bytes_are "$file" ffff2c01
  keys Return
  check "after the report the program ends" program_ends 15
}

# ===================================================================================
# Scenario 2: a table file, opened through the table file filter, saved, saved
# under a new name, and closed without saving through the question.
# ===================================================================================
table_file_scenario() {
  scenario="table file"
  local file="$work/table.nkw" copy="$work/copy.nkw" dialog question
  printf '1=5\r\n2=\r\n3=x\r\n' >"$file"

  check "the main window opens" start_program || return 1

  menu Cyrillic_o || return 1
  check "Файл > Открыть... shows the open dialog" wait_window 10 '^Open' "$main" || return 1
  dialog=$found
  activate "$dialog"
  # Tab leads from the name field to the filter list: first entry, one down.
  keys Tab Home Down shift+Tab
  check "the typed path opens the file" file_dialog_enter "$dialog" "$file" || return 1
  check "a table file opens without the type chooser" no_window_for 1000
  back_to_main || return 1
  check "row 1 holds 5" value_is 5
  keys Down Down
  check "row 3 holds x" value_is x

  # Row 3 becomes abc; Save writes the table file back, with no message.
  type_text abc
  menu Cyrillic_ha || return 1
  check "Файл > Сохранить writes the lines with CR LF" bytes_become 10 "$file" \
    "$(printf '1=5\r\n2=\r\n3=abc\r\n' | od -An -v -tx1 | tr -d ' \n')"
  check "saving a table file shows no message" no_window_for 1000

  # Row 2 (empty) becomes 12; Save As under a name without extension gets .nkw.
  keys Up
  type_text 12
  menu Cyrillic_ka || return 1
  check "Файл > Сохранить как... shows the save dialog" wait_window 10 '^Save As' "$main" || return 1
  dialog=$found
  activate "$dialog"
  keys ctrl+a
  check "a new name is typed and confirmed" file_dialog_enter "$dialog" "$work/copy" || return 1
  check "the new file gets the .nkw extension and the rows" bytes_become 10 "$copy" \
    "$(printf '1=5\r\n2=12\r\n3=abc\r\n' | od -An -v -tx1 | tr -d ' \n')"
  check "the first file is left as it was saved" bytes_are "$file" \
    "$(printf '1=5\r\n2=\r\n3=abc\r\n' | od -An -v -tx1 | tr -d ' \n')"
  check "Save As shows no message for a table file" no_window_for 1000
  back_to_main || return 1

  # Row 2 becomes 13; Файл > Выход asks; "Нет" ends the program unsaved.
  keys ctrl+a
  type_text 13
  menu Cyrillic_yeru || return 1
  check "Файл > Выход with unsaved changes asks" wait_window 10 '^Vendramo$' "$main" || return 1
  question=$found
  shows_text "the question names the new file" "$question" "Сохранить изменения в документе" "copy." # OCR reads the extension as Cyrillic at times
  click "$question" 148 56 # the middle button, "Нет"
  check "\"Нет\" ends the program" program_ends 15
  check "\"Нет\" leaves the file unsaved" bytes_are "$copy" \
    "$(printf '1=5\r\n2=12\r\n3=abc\r\n' | od -An -v -tx1 | tr -d ' \n')"
}


# ===================================================================================
# Scenario 3: the installed program started through its desktop entry with a
# file, as a file manager does; then a long open cancelled, and the help.
# ===================================================================================
desktop_scenario() {
  scenario="desktop entry"
  local file="$work/entry.nkf" big="$work/big.nkw" build prefix entry chooser dialog help
  printf '\x05\x00\xc8\x00' >"$file"
  build=$(dirname "$(dirname "$program")")
  prefix="$work/prefix"
  if ! cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1; then
    fail "the program installs" "$(tail -n 3 "$work/install.log")"
    return 1
  fi
  entry="$prefix/share/applications/vendramo.desktop"
  check "the desktop entry passes the file" grep -qx 'Exec=vendramo %f' "$entry"

  # gio expands %f and runs the entry's command, found on PATH, as a file
  # manager would.
  env -u XDG_CURRENT_DESKTOP -u DESKTOP_SESSION -u QT_STYLE_OVERRIDE -u SESSION_MANAGER \
    PATH="$prefix/bin:$PATH" QT_QPA_PLATFORM=xcb QT_QPA_PLATFORMTHEME= \
    XDG_CONFIG_HOME="$config" XDG_CACHE_HOME="$work/cache" XDG_STATE_HOME="$work/state" XDG_RUNTIME_DIR="$runtime" \
    gio launch "$entry" "$file" >>"$work/program.log" 2>&1
  check "the main window opens" wait_window 30 '^Vendramo$' || return 1
  main=$found
  app_pid=$(xdotool getwindowpid "$main" 2>/dev/null)
  check "it runs the installed program" test "$(readlink "/proc/$app_pid/exe")" = "$(realpath "$prefix/bin/vendramo")"
  check "the type chooser asks for the file's type" wait_window 15 '^Выберите тип файла' "$main" || return 1
  chooser=$found
  check "the main window is centred on the screen" settles centred_on_screen "$main" 1
  check "the chooser is centred over the main window" settles centred_over "$chooser" "$main"
  activate "$chooser"
  keys Down Down Tab space
  check "OK closes the chooser" wait_gone 10 "$chooser" || return 1
  back_to_main || return 1
  check "the file's rows are shown: row 1 holds 5" value_is 5
  keys Down
  check "row 2 holds 200" value_is 200
  shows_text "the status bar names the file" "$main" "entry.nkf"

  # A table file of 3 GiB of short lines (800 million of them) takes
  # seconds to index: the progress dialog shows, and Cancel leaves the
  # document as it was. (A typed file that big opens at once: its rows are
  # read as they are shown.)
  yes '1=5' | head -c 3G > "$big"
  menu Cyrillic_o || return 1
  check "Файл > Открыть... shows the open dialog" wait_window 10 '^Open' "$main" || return 1
  dialog=$found
  activate "$dialog"
  keys Tab Home Down shift+Tab # the filter for table files
  check "the typed path opens the file" file_dialog_enter "$dialog" "$big" || return 1
  check "the progress dialog shows while the file is read" wait_window 10 '^Vendramo$' "$main" || return 1
  dialog=$found
  import -window root -crop "$(frame_crop "$dialog")" +repage "$shots/progress.png" 2>/dev/null
  check "screenshot of the progress dialog" test -s "$shots/progress.png"
  activate "$dialog"
  keys Escape
  check "Cancel closes the progress dialog" wait_gone 10 "$dialog" || return 1
  back_to_main || return 1
  keys ctrl+Home
  check "after Cancel the document is as it was: row 1 holds 5" value_is 5
  rm -f "$big"

  # The help: Справка > Contents.
  keys alt+Cyrillic_es
  wait_until 3 menu_popup || { fail "Alt+С opens the Справка menu" "no menu shows"; return 1; }
  keys c
  check "Справка > Contents opens the help window" wait_window 10 '^Справка Vendramo' "$main" || return 1
  help=$found
  activate "$help"
  keys ctrl+f
  type_text ShortInt
  check "screenshot of the help window" screenshot "$help" help-window.png
  shows_text "the help shows its guide" "$help" "Семь типов и их диапазоны"
  keys Escape
  check "Escape closes the help window" wait_gone 10 "$help" || return 1
  back_to_main || return 1
  keys alt+F4
  # Started by gio, the program is no child of this script: no exit status to see.
  check "unchanged, the program ends at once" wait_until 15 exited "$app_pid"
  app_pid=""
}

# ===================================================================================
# Scenario 4: a typed file of E2E_BIG_ROWS one-byte records (200,000,000 unless
# set), opened as ShortInt: rows are drawn at the top and after Ctrl+End. The
# file is sparse, made at once: zero bytes with a few values at both ends.
# ===================================================================================

# text_lines ID: how many lines of dark text show in the key column of the
# main window, between the toolbar and the status bar (the title row counts
# as one). Sets $lines.
lines=0
text_lines() {
  grab "$1" "$work/keys.png" client || return 1
  local top=56 height=$((h - 56 - 24))
  # Each pixel row of the column becomes one grey level; a row with any dark
  # text in it is darker than the line pixels between cells.
  lines=$(convert "$work/keys.png" -crop "66x$height+4+$top" +repage -colorspace Gray -threshold 50% \
    -scale "1x$height!" -depth 8 txt:- |
    awk -F'[(),]' 'NR > 1 { dark = ($3 + 0 < 250) } dark && !was { n++ } { was = dark } END { print n + 0 }')
}

# rows_drawn ID: the key column shows the title row and at least five rows.
rows_drawn() {
  text_lines "$1" || { why="no picture"; return 1; }
  ((lines >= 6)) && return 0
  why="$lines lines of text in the key column"
  return 1
}

big_file_scenario() {
  scenario="big file"
  local rows=${E2E_BIG_ROWS:-200000000} file="$work/big.nkf" dialog chooser
  rm -f "$file"
  truncate -s "$rows" "$file" || { fail "a sparse file of $rows bytes is made"; return 1; }
  printf '\x07\x0b\x0d\x11\x13\x17\x1d\x1f\x25\x29\x2b\x2f\x35\x3b\x3d\x43' |
    dd of="$file" conv=notrunc status=none
  printf '\x43\x3d\x3b\x35\x2f\x2b\x29\x25\x1f\x1d\x17\x13\x11\x0d\x0b\x2a' |
    dd of="$file" bs=1 seek=$((rows - 16)) conv=notrunc status=none

  check "the main window opens" start_program || return 1
  menu Cyrillic_o || return 1
  check "Файл > Открыть... shows the open dialog" wait_window 10 '^Open' "$main" || return 1
  dialog=$found
  activate "$dialog"
  check "the typed path opens the file" file_dialog_enter "$dialog" "$file" || return 1
  check "the type chooser asks for the type" wait_window 10 '^Выберите тип файла' "$main" || return 1
  chooser=$found
  activate "$chooser"
  keys Tab space # ShortInt, the first entry
  check "OK closes the chooser" wait_gone 10 "$chooser" || return 1
  # Reading a file of a gigabyte takes a moment on a busy machine.
  check "the window takes the keyboard back once the file is read" wait_until 60 main_ready || return 1

  check "row 1 holds 7" value_is 7
  check "the first rows are drawn" rows_drawn "$main"
  # The key column widens by itself to show keys of nine digits and more.
  shows_text "the first rows read their keys and values" "$main" "1 7" "2 11" "3 13"
  check "screenshot of the first rows" screenshot "$main" big-file-first-rows.png

  keys ctrl+End
  check "Ctrl+End goes to the last row: it holds 42" value_is 42
  check "the last rows are drawn" rows_drawn "$main"
  # (The last value is selected, white on blue, which OCR misreads.)
  shows_text "the last rows read their keys and values" "$main" "$((rows - 1)) 11" "$rows"
  check "screenshot of the last rows" screenshot "$main" big-file-last-rows.png

  rows_by_value "$rows" || return 1
  rm -f "$file"
}

# find_value TEXT [PICTURE]: Ctrl+F, TEXT typed into the find dialog (a
# screenshot of it taken as PICTURE) and Enter; the dialog closes and the
# window takes the keyboard back. Sets $dialog.
find_value() {
  ask_to_find "$@" || return 1
  check "the window takes the keyboard back once the search ends" wait_until 60 main_ready
}

ask_to_find() {
  keys ctrl+f
  check "Ctrl+F shows the find dialog" wait_window 10 '^Найти$' "$main" || return 1
  dialog=$found
  activate "$dialog"
  type_text "$1"
  [ -n "${2:-}" ] && check "screenshot of the find dialog" screenshot "$dialog" "$2"
  keys Return
  check "Enter closes the find dialog" wait_gone 10 "$dialog"
}

# Copied rows: the clipboard holds exactly TEXT (without its last line break).
copied_rows_are() {
  wait_until 5 clipboard_taken || { why="the clipboard still holds the stand-in"; return 1; }
  [ "$copied" = "$1" ] && return 0
  why="copied '$copied'"
  return 1
}

# Find, select, copy, paste and delete on the big file (ROWS one-byte
# records: 7 11 13 17 19 23 29 31 37 41 43 47 53 59 61 67, zeros, then the
# first sixteen backwards but the last, 42).
rows_by_value() {
  local rows=$1 box question
  scenario="big file: find, select, copy, paste, delete"
  keys ctrl+Home
  find_value 42 find-dialog.png || return 1
  check "Find 42 goes to the last row" value_is 42
  keys F3
  check "F3 goes round past the end to the only 42" wait_until 60 main_ready
  check "the row found is the last row again" value_is 42
  keys ctrl+Home
  find_value 60..61 || return 1
  check "a range finds row 15, 61" value_is 61
  keys shift+F3
  check "Shift+F3 goes up round past the first row" wait_until 60 main_ready
  check "to the 61 near the end" value_is 61
  keys Down
  check "where 59 follows (row 16 holds 67)" value_is 59
  keys ctrl+Home
  ask_to_find 250 || return 1
  check "nothing found is told in a message box" wait_window 10 '^Vendramo$' "$main" || return 1
  box=$found
  shows_text "it names the value" "$box" "Значение" "250" "не найдено"
  keys Return
  check "OK closes it" wait_gone 10 "$box"
  back_to_main
  check "the current row stays" value_is 7

  # Rows 1 to 3 selected with Shift+Down and copied.
  keys shift+Down shift+Down
  check "screenshot of the selected rows" screenshot "$main" selection.png
  stand_in
  keys ctrl+c
  check "Ctrl+C copies the selected rows as key, tab, value lines" copied_rows_are $'1\t7\n2\t11\n3\t13'

  # A plain move ends the selection; two values pasted at row 4.
  keys Down
  printf '100\n101\n' | xclip -selection clipboard -i
  keys ctrl+v
  check "Ctrl+V writes the first value into the current row" value_is 100
  keys Down
  check "and the next into the row below" value_is 101

  # Rows 1 and 2 deleted: the rows below move up.
  keys ctrl+Home shift+Down
  table_menu Cyrillic_u || return 1
  check "Таблица > Удалить строку deletes the selected rows: row 1 now holds 13" value_is 13
  keys ctrl+z
  check "Ctrl+Z brings them back, the current row on row 2 again: it holds 11" value_is 11
  keys Up
  check "and row 1 holds 7" value_is 7

  # Every row is too many for the clipboard.
  keys ctrl+a
  stand_in
  keys ctrl+c
  check "copying all $rows rows is refused in a message box" wait_window 10 '^Vendramo$' "$main" || return 1
  box=$found
  shows_text "it says how many rows can be copied" "$box" "10 000 000"
  keys Return
  check "OK closes it" wait_gone 10 "$box"
  back_to_main
  check "nothing was copied" bash -c "[ \"\$(timeout 5 xclip -o -selection clipboard)\" = '(nothing copied)' ]"

  edits_by_rule "$rows" || return 1

  keys alt+F4
  check "closing with the pasted values asks" wait_window 10 '^Vendramo$' "$main" || return 1
  question=$found
  click "$question" 148 56 # the middle button, "Нет"
  check "\"Нет\" ends the program" program_ends 15
}

# report_box NAME TEXT...: a message box shows and reads TEXT; OK closes it.
report_box() {
  local name=$1 box
  shift
  check "$name: a message box tells it" wait_window 60 '^Vendramo$' "$main" || return 1
  box=$found
  shows_text "$name: it says what was done" "$box" "$@"
  keys Return
  check "$name: OK closes it" wait_gone 10 "$box"
}

# Replace and Change values on the big file (ROWS one-byte records, as
# rows_by_value leaves them: rows 4 and 5 pasted as 100 and 101), each over
# every row, then over a selection, each undone in one step.
edits_by_rule() {
  local rows=$1 dialog zeros=$(($1 - 32))
  scenario="big file: replace and change values"
  keys ctrl+Home

  # Every 0 becomes 5: all but the 32 rows at the ends.
  keys ctrl+h
  check "Ctrl+H shows the replace dialog" wait_window 10 '^Заменить$' "$main" || return 1
  dialog=$found
  activate "$dialog"
  type_text 0
  keys Tab
  type_text 5
  check "screenshot of the replace dialog" screenshot "$dialog" replace-dialog.png
  keys alt+Cyrillic_es # "Заменить в&се"
  report_box "replace all" "Заменено значений" "$zeros" || return 1
  activate "$dialog"
  keys Escape
  check "Escape closes the replace dialog" wait_gone 10 "$dialog" || return 1
  back_to_main
  check "row 1 keeps its 7" value_is 7
  keys ctrl+End
  check "the last row keeps its 42" value_is 42
  keys Up Up Up Up Up Up Up Up Up Up Up Up Up Up Up Up
  check "the zeros before the last 16 rows are 5 now" value_is 5
  keys ctrl+z
  check "Ctrl+Z takes the replacement back, the current row where it was: row 1 holds 7" value_is 7
  keys ctrl+End Up Up Up Up Up Up Up Up Up Up Up Up Up Up Up Up
  check "and brings back every 0 in one step" value_is 0

  # 300 added to every row: the rows in view show it at once.
  keys ctrl+Home
  table_menu Cyrillic_i || return 1
  check "Таблица > Изменить значения... shows its dialog" wait_window 10 '^Изменить значения$' "$main" || return 1
  dialog=$found
  activate "$dialog"
  keys shift+Tab Home Down Tab # the operation: the second, "add"; back to the number
  type_text 300
  check "screenshot of the change values dialog" screenshot "$dialog" change-values-dialog.png
  keys Return
  check "OK closes the dialog" wait_gone 10 "$dialog" || return 1
  report_box "change values" "Изменено значений" "$rows" || return 1
  back_to_main
  check "row 1 holds 307" value_is 307
  keys ctrl+End
  check "the last row holds 342" value_is 342
  check "screenshot of the changed rows" screenshot "$main" changed-rows.png
  keys ctrl+z
  check "Ctrl+Z takes the change back, the current row where it was: row 1 holds 7" value_is 7
  keys ctrl+End
  check "and the last row 42" value_is 42

  # Only the selected rows: 1 to 3.
  keys ctrl+Home shift+Down shift+Down
  table_menu Cyrillic_i || return 1
  check "the change values dialog shows again" wait_window 10 '^Изменить значения$' "$main" || return 1
  dialog=$found
  activate "$dialog"
  keys ctrl+a # the number starts as it was: 300
  type_text 1
  keys Return
  check "OK closes it" wait_gone 10 "$dialog" || return 1
  report_box "change selected" "Изменено значений" "3" || return 1
  back_to_main
  keys ctrl+Home
  check "row 1 holds 8" value_is 8
  keys Down Down Down
  check "row 4 keeps its 100" value_is 100

  # A product past 64 bits is refused, and nothing changes.
  keys ctrl+Home
  table_menu Cyrillic_i || return 1
  check "the change values dialog shows once more" wait_window 10 '^Изменить значения$' "$main" || return 1
  dialog=$found
  activate "$dialog"
  keys shift+Tab Home Down Down Down Tab ctrl+a # the fourth operation, "multiply by"
  type_text 9223372036854775807
  keys Return
  check "OK closes it" wait_gone 10 "$dialog" || return 1
  report_box "change refused" "не изменены" "64" || return 1
  back_to_main
  check "row 1 still holds 8" value_is 8
}

# ===================================================================================
# Scenario 5: the overview of the values beside the grid, on a typed file of
# a known shape: ROWS one-byte records (E2E_BIG_ROWS when set, else
# 30,000,000) opened as Byte from the command line, a third rising from 0 to
# 250, a third of zeros, and a third of 0 and 250 in ten halves. Its band is
# read from the window's pixels; clicks and a drag on it move the current row;
# Таблица > Обзор значений hides it, and it stays hidden after a restart.
# ===================================================================================

# The strip is drawn in the default light palette: its frame in Mid
# (#B8B8B8), the band in black, paler grey while it comes from samples, and
# the box of the rows in view in translucent blue over white, solid blue in
# margins of 3 pixels either side of the band.
strip_mid=B8B8B8
# Inside its frame the strip is 38 pixels wide: the least value of the table
# falls on its column 3, the greatest on column 34.
strip_left=3 strip_right=34
# The shape file's rows, and a third of them.
shape_rows=0 shape_third=0

# fill_bytes FILE OFFSET COUNT VALUE: COUNT bytes of VALUE written at OFFSET.
fill_bytes() {
  head -c "$3" /dev/zero | tr '\0' "\\$(printf '%03o' "$4")" |
    dd of="$1" bs=1M seek="$2" oflag=seek_bytes iflag=fullblock conv=notrunc status=none
}

# make_shape_file FILE ROWS: the ramp from row 0 (value v from row v*T/251,
# T = ROWS/3, so that row r holds ramp_value r), zeros from row T (left
# sparse), and from row 2T ten halves of zeros and 250s, zeros first.
make_shape_file() {
  local file=$1 rows=$2 third=$(($2 / 3)) v h first next
  rm -f "$file"
  truncate -s "$rows" "$file" || return 1
  for ((v = 1; v <= 250; v++)); do
    first=$((v * third / 251)) next=$(((v + 1) * third / 251))
    fill_bytes "$file" "$first" $((next - first)) "$v" || return 1
  done
  for ((h = 1; h < 10; h += 2)); do
    first=$((2 * third + h * (rows - 2 * third) / 10))
    next=$((2 * third + (h + 1) * (rows - 2 * third) / 10))
    fill_bytes "$file" "$first" $((next - first)) 250 || return 1
  done
}

# ramp_value ROW (counted from 0, in the first third of ROWS): its value.
ramp_value() { echo $((((($1 + 1) * 251 + shape_third - 1) / shape_third) - 1)); }

# read_strip: grabs the main window's client area and finds the strip in it
# by its frame: the rightmost column of frame colour at least 60 pixels high,
# and left of it the nearest column of that colour over the same height. Sets
# strip_l strip_t strip_r strip_b (the frame's columns and rows in the client
# area), strip_lines (the pixel lines inside) and for each line, from the top,
# band_lo and band_hi (the first and last black pixel, counted from the
# inside's left edge; -1 on a line with none), band_pale (pale pixels on it)
# and band_box (the box of the rows in view shows on it). Also sets
# grid_beside (the column left of the strip is the grid's frame over the same
# height). Fails when no strip 40 pixels wide shows.
strip_l=-1 strip_t=-1 strip_r=-1 strip_b=-1 strip_lines=0 grid_beside=0
band_lo=() band_hi=() band_pale=() band_box=()
read_strip() {
  local scan lo hi pale box
  strip_l=-1 strip_r=-1 strip_lines=0 band_lo=() band_hi=() band_pale=() band_box=()
  grab "$main" "$work/strip.png" client || { why="no picture"; return 1; }
  scan=$(convert "$work/strip.png" -depth 8 txt:- | awk -v mid="$strip_mid" '
    NR > 1 {
      split($1, p, /[,:]/)
      x = p[1] + 0; y = p[2] + 0; c = substr($3, 2, 6)
      px[x, y] = c
      if (x > w) w = x
      if (y > h) h = y
    }
    function grey(c) { return substr(c, 1, 2) == substr(c, 3, 2) && substr(c, 3, 2) == substr(c, 5, 2) }
    function frame_over(x, t, b,   y) {
      for (y = t; y <= b; y++) if (px[x, y] != mid) return 0
      return 1
    }
    END {
      r = -1
      for (x = w; x >= 0 && r < 0; x--) {
        run = 0
        for (y = 0; y <= h; y++) {
          run = px[x, y] == mid ? run + 1 : 0
          if (run >= 60) { r = x; b = y }
        }
      }
      if (r < 0) { print "-1 -1 -1 -1 0"; exit }
      t = b
      while (t > 0 && px[r, t - 1] == mid) t--
      while (b < h && px[r, b + 1] == mid) b++
      l = -1
      for (x = r - 2; x >= 0 && l < 0; x--) if (frame_over(x, t, b)) l = x
      print l, t, r, b, (l > 0 && frame_over(l - 1, t, b))
      if (l < 0) exit
      for (y = t + 1; y < b; y++) {
        lo = -1; hi = -1; pale = 0; box = 0
        for (x = l + 1; x < r; x++) {
          c = px[x, y]
          if (c == "000000") { if (lo < 0) lo = x - l - 1; hi = x - l - 1 }
          else if (c == "FFFFFF") continue
          else if (grey(c)) pale++
          else box = 1
        }
        print lo, hi, pale, box
      }
    }')
  {
    read -r strip_l strip_t strip_r strip_b grid_beside
    while read -r lo hi pale box; do
      band_lo+=("$lo") band_hi+=("$hi") band_pale+=("$pale") band_box+=("$box")
    done
  } <<<"$scan"
  strip_lines=${#band_lo[@]}
  ((strip_l >= 0 && strip_r - strip_l + 1 == 40)) && return 0
  if ((strip_l < 0)); then
    why="no strip's frame found"
  else
    why="the strip found is $((strip_r - strip_l + 1)) pixels wide"
  fi
  return 1
}

# strip_black: the strip shows, and its band is drawn exactly, in black, on
# every pixel line: no pale pixel and no blank line (every row of the shape
# file holds a number).
strip_black() {
  read_strip || return 1
  local i pale=0 blank=0
  for ((i = 0; i < strip_lines; i++)); do
    ((band_pale[i] > 0)) && pale=$((pale + 1))
    ((band_lo[i] < 0)) && blank=$((blank + 1))
  done
  ((pale == 0 && blank == 0 && strip_lines > 0)) && return 0
  why="$pale lines pale, $blank lines blank of $strip_lines"
  return 1
}

# strip_hidden_at R: no strip shows, and the grid's frame reaches column R,
# where the strip's right edge was: the grid has taken its room.
strip_hidden_at() {
  if read_strip; then
    why="the strip still shows"
    return 1
  fi
  ((strip_r == $1)) && return 0
  why="the rightmost frame is at x=$strip_r, not $1"
  return 1
}

# line_rows LINE: the rows pixel line LINE of the strip stands for, at most
# one row off at each end (the rows divided evenly among the lines). Sets
# line_first and line_last.
line_first=0 line_last=0
line_rows() {
  line_first=$(($1 * shape_rows / strip_lines))
  line_last=$((($1 + 1) * shape_rows / strip_lines - 1))
}

# ramp_rises: over the lines of the first third the band rises from the left
# edge to the right: its ends never go back, and its right end stands where
# the greatest value of the line's rows falls on a scale from 0 (left edge)
# to 250 (right edge), give or take a pixel.
ramp_rises() {
  local i lo=$strip_left hi=$strip_left at lines=0
  for ((i = 0; (i + 2) * shape_rows / strip_lines <= shape_third; i++)); do
    line_rows "$i"
    at=$((strip_left + (2 * $(ramp_value "$line_last") * (strip_right - strip_left) + 250) / 500))
    if ((band_lo[i] < lo || band_hi[i] < hi)); then
      why="line $i: band ${band_lo[i]}..${band_hi[i]} after $lo..$hi"
      return 1
    fi
    if ((band_hi[i] < at - 1 || band_hi[i] > at + 1)); then
      why="line $i: band ends at ${band_hi[i]}, not $at"
      return 1
    fi
    lo=${band_lo[i]} hi=${band_hi[i]} lines=$((lines + 1))
  done
  ((band_lo[0] == strip_left && hi >= strip_right - 4 && lines >= 40)) && return 0
  why="$lines lines, from ${band_lo[0]}..${band_hi[0]} to $lo..$hi"
  return 1
}

# zeros_flat: over the lines of the second third the band is a line at the
# left edge.
zeros_flat() {
  local i lines=0
  for ((i = 1; (i + 2) * shape_rows / strip_lines <= 2 * shape_third; i++)); do
    (((i - 1) * shape_rows / strip_lines >= shape_third)) || continue
    if ((band_lo[i] != strip_left || band_hi[i] != strip_left)); then
      why="line $i: band ${band_lo[i]}..${band_hi[i]}"
      return 1
    fi
    lines=$((lines + 1))
  done
  ((lines >= 40)) && return 0
  why="only $lines lines"
  return 1
}

# wave_alternates: over the lines of the last third the band is a line at
# the left edge (zeros) or at the right edge (250s), or spans the strip
# where a line takes rows of both; the edges take turns ten times, the left
# edge first.
wave_alternates() {
  local i edge last="" turns="" left=$strip_left right=$strip_right
  for ((i = 1; i < strip_lines; i++)); do
    (((i - 1) * shape_rows / strip_lines >= 2 * shape_third)) || continue
    case "${band_lo[i]} ${band_hi[i]}" in
      "$left $left") edge=L ;;
      "$right $right") edge=R ;;
      "$left $right") continue ;;
      *) why="line $i: band ${band_lo[i]}..${band_hi[i]}"; return 1 ;;
    esac
    [ "$edge" = "$last" ] || turns+=$edge
    last=$edge
  done
  [ "$turns" = LRLRLRLRLR ] && return 0
  why="the edges in turn: $turns"
  return 1
}

# box_near LINE SLACK: the box of the rows in view starts within SLACK lines
# of LINE and is at least three lines high (at the table's end it grows
# upwards, inside the frame).
box_near() {
  local i first=-1 last=-1
  for ((i = 0; i < strip_lines; i++)); do
    ((band_box[i])) || continue
    ((first < 0)) && first=$i
    last=$i
  done
  if ((first < 0)); then
    why="no box"
    return 1
  fi
  ((first >= $1 - $2 && first <= $1 + $2 && last - first >= 2)) && return 0
  why="the box covers lines $first..$last"
  return 1
}

# current_row: the current row's number as Ctrl+G's question offers it,
# selected in its field: copied from there, and the question cancelled. Sets
# $row.
row=""
current_row() {
  local dialog
  row=""
  stand_in
  keys ctrl+g
  wait_window 10 '^Переход к строке$' "$main" || return 1
  dialog=$found
  activate "$dialog"
  keys ctrl+c
  wait_until 5 clipboard_taken || { why="nothing copied from the question"; return 1; }
  row=$copied
  keys Escape
  wait_gone 10 "$dialog" || return 1
  main_ready
}

# row_near ROW SLACK: the current row is within SLACK rows of ROW.
row_near() {
  current_row || return 1
  ((row >= $1 - $2 && row <= $1 + $2)) && return 0
  why="the current row is $row"
  return 1
}

# strip_point LINE: the client area's point in the middle of pixel line LINE
# of the strip (line 0 the first inside its frame). Sets point_x, point_y.
strip_point() {
  point_x=$(((strip_l + strip_r) / 2))
  point_y=$((strip_t + 1 + $1))
}

# pointer_away: the pointer leaves the window for the screen's corner, and
# whatever tooltip showed goes.
pointer_away() {
  xdotool mousemove --sync 0 0
  wait_until 5 no_menu_popup
}

# table_item_up UPS: Таблица's item UPS places up from the first item, going
# round past the top, for the items without an access key (the last is
# Обзор значений, above it Сохранить график..., above that График).
table_item_up() {
  keys alt+Cyrillic_te
  wait_until 3 menu_popup || { fail "Alt+Т opens the Таблица menu" "no menu shows"; return 1; }
  local i
  for ((i = 0; i < $1; ++i)); do keys Up; done
  keys Return
  wait_until 5 no_menu_popup && return 0
  fail "the menu closes when its item is picked" "still open"
}

# overview_item: Таблица > Обзор значений, the menu's last item.
overview_item() { table_item_up 1; }

# view_setting NAME VALUE: the run's settings file keeps [view] NAME=VALUE.
view_setting() {
  local conf="$config/Vendramo/Vendramo.conf"
  awk -v want="$1=$2" '/^\[/ { view = $0 == "[view]" } view && $0 == want { found = 1 } END { exit !found }' \
    "$conf" 2>/dev/null && return 0
  why="$conf holds: $(tr '\n' ' ' <"$conf" 2>/dev/null)"
  return 1
}

# settings_say VALUE: the settings keep the overview shown (true) or hidden (false).
settings_say() { view_setting overview "$1"; }

overview_scenario() {
  scenario="value overview"
  local rows=${E2E_BIG_ROWS:-30000000} file="$work/shape.nkf" line slack right tip
  shape_rows=$rows shape_third=$((rows / 3))
  make_shape_file "$file" "$rows" || { fail "a file of $rows bytes of known shape is made"; return 1; }

  check "the main window opens with the file" start_program --type Byte "$file" || return 1
  check "the strip is drawn, in black once exact, within 60 s" wait_until 60 strip_black || return 1
  check "it is right of the grid and as tall as it" test "$grid_beside" = 1
  check "its band rises over the first third of the rows" ramp_rises
  check "it lies flat at the left edge over the second third" zeros_flat
  check "it alternates between the edges over the last third" wave_alternates
  check "the box of the rows in view is at the top" box_near 0 0
  right=$strip_r

  # A click on the first line inside the frame goes to the first row, on the
  # last to the last row; one in the middle to the middle row.
  strip_point 0
  click "$main" "$point_x" "$point_y"
  pointer_away
  check "a click at the strip's top makes row 1 current" row_near 1 0
  strip_point $((strip_lines - 1))
  click "$main" "$point_x" "$point_y"
  pointer_away
  check "a click at its bottom makes the last row, $rows, current" row_near "$rows" 0
  check "the last row holds 250" value_is 250
  check "the box moves to the bottom, inside the frame" wait_until 5 eval 'read_strip && box_near $((strip_lines - 3)) 0'
  slack=$((rows / strip_lines + 1))
  line=$(((strip_lines - 1) / 2))
  strip_point "$line"
  click "$main" "$point_x" "$point_y"
  # Hovering tells the rows under the pointer and their value (a pointer that
  # has not moved since the click gets no tooltip: it moves on a pixel).
  xdotool mousemove --window "$main" --sync $((point_x + 1)) "$point_y"
  check "hovering shows a tooltip" wait_until 5 menu_popup
  tip=$found
  shows_text "it tells the rows and their only value" "$tip" "Строки" "Значение: 0"
  pointer_away
  check "a click in its middle makes the middle row current" \
    row_near $((line * (rows - 1) / (strip_lines - 1) + 1)) "$slack"
  check "which holds 0" value_is 0
  check "the box moves to the middle" wait_until 5 eval 'read_strip && box_near '"$line"' 2'

  # A drag from the top to the middle of the ramp: the row under the pointer
  # when the button goes up is current; it holds the ramp's value there.
  line=$((strip_lines / 6))
  strip_point 0
  xdotool mousemove --window "$main" --sync "$point_x" "$point_y" mousedown 1
  strip_point $((line / 2))
  xdotool mousemove --window "$main" --sync "$point_x" "$point_y"
  strip_point "$line"
  xdotool mousemove --window "$main" --sync "$point_x" "$point_y" mouseup 1
  pointer_away
  check "a drag to the middle of the ramp makes its row current" \
    row_near $((line * (rows - 1) / (strip_lines - 1) + 1)) "$slack"
  check "which holds the ramp's value there" value_is "$(ramp_value $((row - 1)))"
  check "the box follows the drag" wait_until 5 eval 'read_strip && box_near '"$line"' 2'
  check "screenshot of the overview beside the grid" screenshot "$main" overview.png

  # Таблица > Обзор значений hides the strip, and the choice is kept.
  overview_item || return 1
  check "Таблица > Обзор значений hides the strip: the grid takes its room" settles strip_hidden_at "$right"
  check "the run's own settings keep it hidden" settings_say false
  keys alt+F4
  check "unchanged, the program ends at once" program_ends 15 || return 1
  check "started again, the program opens" start_program --type Byte "$file" || return 1
  check "the strip stays hidden" strip_hidden_at "$right"
  overview_item || return 1
  check "Таблица > Обзор значений shows it again, drawn in black" wait_until 60 strip_black
  check "in its place" test "$strip_r" = "$right"
  check "the settings keep it shown" settings_say true
  keys alt+F4
  check "the program ends" program_ends 15
  rm -f "$file"
}

# ===================================================================================
# Scenario 6: the plot of the values and the figures of a selection, on a
# file of 1 GiB of one-byte records (E2E_PLOT_ROWS when set): zeros but for
# a ramp 0, 1, 2, ... 255 over and over in the first MiB and a block of 200
# in the middle. The plot is shown from the Таблица menu, zoomed in to single
# records and out again, rows selected by a drag with Shift, and saved.
# ===================================================================================

# plot_setting VALUE: the run's settings keep the plot shown (true) or not.
plot_setting() { view_setting plot "$1"; }

# is_png FILE: the file is a PNG picture.
is_png() {
  [ "$(head -c 8 "$1" 2>/dev/null | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] && return 0
  why="$1 is no PNG"
  return 1
}

plot_scenario() {
  scenario="plot"
  local rows=${E2E_PLOT_ROWS:-1073741824} file="$work/plot.nkf" saved="$work/plot.png" dialog plot_x plot_y i
  rm -f "$file" "$saved"
  truncate -s "$rows" "$file" || { fail "a sparse file of $rows bytes is made"; return 1; }
  python3 -c 'import sys; sys.stdout.buffer.write(bytes(i % 256 for i in range(1 << 20)))' |
    dd of="$file" conv=notrunc status=none
  head -c 1048576 /dev/zero | tr '\0' '\310' | dd of="$file" bs=1M seek=$((rows / 2 / 1048576)) conv=notrunc status=none

  check "the program opens the file" start_program --type Byte "$file" || return 1
  xdotool windowsize "$main" 760 620
  check "the window grows to 760 x 620" settles client_size "$main" 760 620
  main_ready
  table_item_up 3 || return 1
  check "Таблица > График shows the plot, and the settings keep it" settles plot_setting true
  # The plot pane is the window's lower part; its middle is inside the plot.
  geometry "$main"
  plot_x=$((w / 2)) plot_y=$((h - 110))
  check "screenshot of the plot of the whole file" screenshot "$main" plot-whole.png

  # A click in the plot makes its row current and gives the plot the keys;
  # + zooms in, twice as close each time, down to single records; the grid
  # going to row 1 takes the plot there at the same zoom, where the ramp's
  # values are written by their steps.
  click "$main" "$plot_x" "$plot_y"
  for ((i = 0; i < 25; ++i)); do keys plus; done # 2^30 rows to 32
  click "$main" 100 120 # a row of the grid
  keys ctrl+Home
  check "the grid goes to row 1" value_is 0
  check "screenshot of the plot zoomed in to single records" screenshot "$main" plot-records.png
  ocr_south=200 shows_text "the plot writes the records' values by their steps" "$main" "27" "28" "29"

  # A double-click shows the whole file again; a drag with Shift selects
  # rows, and the figures of the selection show under the grid.
  xdotool mousemove --window "$main" "$plot_x" "$plot_y" click --repeat 2 1
  xdotool mousemove --window "$main" $((plot_x - 200)) "$plot_y" keydown shift mousedown 1 \
    mousemove --window "$main" $((plot_x + 100)) "$plot_y" mouseup 1 keyup shift
  check "screenshot of the selection with its figures" screenshot "$main" plot-selection.png
  ocr_south=50 shows_text "a drag with Shift selects rows: their figures show under the grid" "$main" "среднее" "сумма"

  # Таблица > Сохранить график... writes the plot as PNG.
  table_item_up 2 || return 1
  check "Сохранить график... shows the save dialog" wait_window 10 '^Сохранить график' "$main" || return 1
  dialog=$found
  activate "$dialog"
  check "the typed name saves the plot" file_dialog_enter "$dialog" "$saved" || return 1
  check "the picture is written as PNG" settles is_png "$saved"
  activate "$main"
  table_item_up 3 || return 1
  check "Таблица > График hides the plot again" settles plot_setting false
  keys alt+F4
  check "unchanged, the program ends at once" program_ends 15
  rm -f "$file" "$saved"
}

# ===================================================================================

started=$SECONDS
if start_display; then
  echo "display $DISPLAY; work folder $work; screenshots in $shots"
  $have_ocr || echo "no tesseract with Russian data: text checks are skipped"
  # E2E_SCENARIOS names some of them, to run those alone while one is being written.
  for run in ${E2E_SCENARIOS:-typed_file_scenario table_file_scenario big_file_scenario overview_scenario plot_scenario desktop_scenario}; do
    why=""
    "$run"
    stop "$app_pid" # a scenario that stopped early leaves the program running
    app_pid=""
  done
else
  scenario="set-up"
  fail "the virtual display with its window manager starts"
fi
cleanup
echo "took $((SECONDS - started))s"
if ((failed == 0)) && [ "${E2E_KEEP:-0}" != 1 ]; then
  rm -rf "$work"
else
  echo "kept $work"
fi
echo "$passed passed, $failed failed$( ((skipped)) && echo ", $skipped skipped")"
((failed == 0))
