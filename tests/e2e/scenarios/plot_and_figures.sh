# Scenario: the plot of the values and the figures of a selection, on a
# file of 1 GiB of one-byte records (E2E_PLOT_ROWS when set): zeros but for
# a ramp 0, 1, 2, ... 255 over and over in the first MiB and a block of 200
# in the middle. The plot is shown from the Таблица menu, zoomed in to single
# records and out again, rows selected by a drag with Shift, and saved.
# Starts from nothing but the display: makes its file, plot.nkf, in the work
# folder (removed at the end, with the saved plot.png), and starts the
# program with settings of its own, where the plot is hidden, as it is by
# default.

# plot_setting VALUE: the scenario's settings keep the plot shown (true) or not.
plot_setting() { view_setting plot "$1"; }

# is_png FILE: the file is a PNG picture.
is_png() {
  [ "$(head -c 8 "$1" 2>/dev/null | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] && return 0
  why="$1 is no PNG"
  return 1
}

run_scenario() {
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
