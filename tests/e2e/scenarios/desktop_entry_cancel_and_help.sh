# Scenario: the installed program started through its desktop entry with a
# file, as a file manager does; then a long open cancelled, and the help.
# Starts from nothing but the display: installs the build folder the program
# lies in under the scenario's own folder, and makes its typed file
# entry.nkf and the 3 GiB table file big.nkw (removed once cancelled) in the
# work folder.

run_scenario() {
  scenario="desktop entry"
  local file="$work/entry.nkf" big="$work/big.nkw" build prefix entry chooser dialog help
  printf '\x05\x00\xc8\x00' >"$file"
  build=$(dirname "$(dirname "$program")")
  prefix="$scratch/prefix"
  if ! cmake --install "$build" --prefix "$prefix" >"$scratch/install.log" 2>&1; then
    fail "the program installs" "$(tail -n 3 "$scratch/install.log")"
    return 1
  fi
  entry="$prefix/share/applications/vendramo.desktop"
  check "the desktop entry passes the file" grep -qx 'Exec=vendramo %f' "$entry"

  # gio expands %f and runs the entry's command, found on PATH, as a file
  # manager would.
  env -u XDG_CURRENT_DESKTOP -u DESKTOP_SESSION -u QT_STYLE_OVERRIDE -u SESSION_MANAGER \
    PATH="$prefix/bin:$PATH" QT_QPA_PLATFORM=xcb QT_QPA_PLATFORMTHEME= \
    XDG_CONFIG_HOME="$config" XDG_CACHE_HOME="$scratch/cache" XDG_STATE_HOME="$scratch/state" XDG_RUNTIME_DIR="$runtime" \
    gio launch "$entry" "$file" >>"$scratch/program.log" 2>&1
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
