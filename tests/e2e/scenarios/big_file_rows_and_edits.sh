# Scenario: a typed file of E2E_BIG_ROWS one-byte records (200,000,000 unless
# set), opened as ShortInt: rows are drawn at the top and after Ctrl+End;
# then find, select, copy, paste and delete on it, and Replace and Change
# values over every row and over a selection, each undone in one step.
# Starts from nothing but the display: makes its file, big.nkf, in the work
# folder (sparse, made at once: zero bytes with a few values at both ends;
# removed at the end), and starts the program. Its three parts run on the one
# program, each from where the one before left it.

# text_lines ID: how many lines of dark text show in the key column of the
# main window, between the toolbar and the status bar (the title row counts
# as one). Sets $lines.
lines=0
text_lines() {
  grab "$1" "$scratch/keys.png" client || return 1
  local top=56 height=$((h - 56 - 24))
  # Each pixel row of the column becomes one grey level; a row with any dark
  # text in it is darker than the line pixels between cells.
  lines=$(convert "$scratch/keys.png" -crop "66x$height+4+$top" +repage -colorspace Gray -threshold 50% \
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

run_scenario() {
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
