# Steps for input, through X events alone as a person's would come: the
# focus, keys and typing, the menus by their access keys, clicks, and the
# name field of Qt's file dialog. Needs processes.sh, windows.sh and
# results.sh; the program's main window is $main.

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
