# Scenario: a typed file, opened as SmallInt, saved as Byte and SmallInt, and
# saved once more through the question asked on closing; the main window's,
# the chooser's and the question's sizes and places.
# Starts from nothing but the display: makes its file of two SmallInt
# records, small.nkf, in the work folder, and starts the program.

run_scenario() {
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
