# Steps for the program under test ($program): starting it, telling when its
# main window has the keyboard, and seeing it end. Each scenario's program
# keeps its settings ($config), caches, saves' records and runtime files
# ($runtime) in the scenario's own folder ($scratch), so that neither the
# user's settings nor another scenario's steer it.
# Needs processes.sh, windows.sh, input.sh and results.sh.

app_pid=""
main=""

# file_dialogs_have_been_in FOLDER: the settings ($config) say that Qt's file
# dialogs have been in FOLDER before, as after an open there. Without that
# history the name field's list of completions for a typed path stays on the
# screen after the dialog has closed, over the main window, which then does
# not get the keyboard back.
file_dialogs_have_been_in() {
  printf '[FileDialog]\nhistory=file://%s\nlastVisited=file://%s\n' "$1" "$1" >"$config/QtProject.conf"
}

# start_program [ARG...]: starts the editor (with the command line ARGs) and
# waits for its main window; sets $main.
start_program() {
  # No desktop's platform theme: Qt's own file dialogs, the same everywhere.
  env -u XDG_CURRENT_DESKTOP -u DESKTOP_SESSION -u QT_STYLE_OVERRIDE -u QT_SCALE_FACTOR \
    -u QT_SCREEN_SCALE_FACTORS -u QT_FONT_DPI -u SESSION_MANAGER \
    QT_QPA_PLATFORM=xcb QT_QPA_PLATFORMTHEME= \
    XDG_CONFIG_HOME="$config" XDG_CACHE_HOME="$scratch/cache" XDG_STATE_HOME="$scratch/state" XDG_RUNTIME_DIR="$runtime" \
    "$program" "$@" >>"$scratch/program.log" 2>&1 &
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
  rm -f "$scratch"/blink-*.ppm
  import -window root -crop "$crop" +repage "$scratch/blink-first.ppm" 2>/dev/null
  while (($(date +%s%N) / 1000000 < deadline)); do
    sleep 0.1
    import -window root -crop "$crop" +repage "$scratch/blink-now.ppm" 2>/dev/null || break
    if ((state == 0)); then # waiting for a change
      cmp -s "$scratch/blink-first.ppm" "$scratch/blink-now.ppm" ||
        { mv "$scratch/blink-now.ppm" "$scratch/blink-second.ppm"; state=1; }
    elif ! cmp -s "$scratch/blink-second.ppm" "$scratch/blink-now.ppm"; then # and the next
      cmp -s "$scratch/blink-first.ppm" "$scratch/blink-now.ppm" && return 0 # back as it was
      mv "$scratch/blink-second.ppm" "$scratch/blink-first.ppm"
      mv "$scratch/blink-now.ppm" "$scratch/blink-second.ppm"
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
