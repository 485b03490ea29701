# Steps for the virtual X display the program runs on: Xvfb with a US
# keyboard whose spare keys carry the Cyrillic letters the menus' access keys
# need, and openbox for frames, title bars and focus.
# start_display FOLDER starts both and exports DISPLAY; their logs, the
# display's number and openbox's own settings lie in FOLDER. stop_display
# ends them. Needs processes.sh.

xvfb_pid="" wm_pid=""

# Xvfb picks a free display itself and says which on file descriptor 3.
# Without -noreset it would start afresh whenever its last client left, losing
# the keys set up below and refusing connections meanwhile.
start_server() { # FOLDER
  : >"$1/display"
  Xvfb -displayfd 3 -noreset -screen 0 1024x768x24 -nolisten tcp 3>"$1/display" 2>>"$1/xvfb.log" &
  xvfb_pid=$!
  wait_until 15 test -s "$1/display" || { echo "Xvfb did not start" >&2; return 1; }
  DISPLAY=":$(tr -d '[:space:]' <"$1/display")"
  export DISPLAY
  wait_until 10 xdpyinfo >/dev/null 2>&1 || { echo "Xvfb on $DISPLAY does not answer" >&2; return 1; }
}

start_display() { # FOLDER
  local folder=$1 try
  mkdir -p "$folder"
  for try in 1 2 3; do
    start_server "$folder" && break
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
  XDG_CONFIG_HOME="$folder/config" XDG_CACHE_HOME="$folder/cache" openbox --sm-disable >"$folder/openbox.log" 2>&1 &
  wm_pid=$!
  wait_until 15 wm_running || { echo "openbox did not start: $(cat "$folder/openbox.log")" >&2; return 1; }
  (($(xmodmap -pke | grep -c Cyrillic_) == ${#letters[@]})) || { echo "the Cyrillic keys are gone" >&2; return 1; }
}

wm_running() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; }

stop_display() {
  stop "$wm_pid"
  stop "$xvfb_pid"
  wm_pid="" xvfb_pid=""
}
