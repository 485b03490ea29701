# Scenario: a table file, opened through the table file filter, saved, saved
# under a new name, and closed without saving through the question.
# Starts from nothing but the display: makes its table file of three rows,
# table.nkw, in the work folder (where copy.nkw is then saved), and starts
# the program.

run_scenario() {
  scenario="table file"
  local file="$work/table.nkw" copy="$work/copy.nkw" dialog question
  printf '1=5\r\n2=\r\n3=x\r\n' >"$file"
  rm -f "$copy" # Save As must find the new name free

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
