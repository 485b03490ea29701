# Steps that read back what the program holds and wrote: the value under the
# grid's editor and copied rows through the clipboard, the current row
# through Ctrl+G's question, files' bytes, and the settings it keeps
# ($config). Needs processes.sh, windows.sh, input.sh and program.sh.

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

# view_setting NAME VALUE: the scenario's settings file keeps [view] NAME=VALUE.
view_setting() {
  local conf="$config/Vendramo/Vendramo.conf"
  awk -v want="$1=$2" '/^\[/ { view = $0 == "[view]" } view && $0 == want { found = 1 } END { exit !found }' \
    "$conf" 2>/dev/null && return 0
  why="$conf holds: $(tr '\n' ' ' <"$conf" 2>/dev/null)"
  return 1
}
