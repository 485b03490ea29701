# Steps for windows, found and measured through the window system alone:
# by name, shown or gone, their geometry and frames, where they stand. The
# program's main window is $main; the window found last is $found.
# Needs processes.sh; program_state reads $app_pid (program.sh).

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
