# Scenario: the overview of the values beside the grid, on a typed file of
# a known shape: ROWS one-byte records (E2E_BIG_ROWS when set, else
# 30,000,000) opened as Byte from the command line, a third rising from 0 to
# 250, a third of zeros, and a third of 0 and 250 in ten halves. Its band is
# read from the window's pixels; clicks and a drag on it move the current row;
# Таблица > Обзор значений hides it, and it stays hidden after a restart.
# Starts from nothing but the display: makes its file, shape.nkf, in the work
# folder (removed at the end), and starts the program with settings of its
# own, where the overview shows, as it does by default.

# The shape file's rows, and a third of them.
shape_rows=0 shape_third=0

# fill_bytes FILE OFFSET COUNT VALUE: COUNT bytes of VALUE written at OFFSET.
fill_bytes() {
  head -c "$3" /dev/zero | tr '\0' "\\$(printf '%03o' "$4")" |
    dd of="$1" bs=1M seek="$2" oflag=seek_bytes iflag=fullblock conv=notrunc status=none
}

# make_shape_file FILE ROWS: the ramp from row 0 (value v from row v*T/251,
# T = ROWS/3, so that row r holds ramp_value r), zeros from row T (left
# sparse), and from row 2T ten halves of zeros and 250s, zeros first.
make_shape_file() {
  local file=$1 rows=$2 third=$(($2 / 3)) v h first next
  rm -f "$file"
  truncate -s "$rows" "$file" || return 1
  for ((v = 1; v <= 250; v++)); do
    first=$((v * third / 251)) next=$(((v + 1) * third / 251))
    fill_bytes "$file" "$first" $((next - first)) "$v" || return 1
  done
  for ((h = 1; h < 10; h += 2)); do
    first=$((2 * third + h * (rows - 2 * third) / 10))
    next=$((2 * third + (h + 1) * (rows - 2 * third) / 10))
    fill_bytes "$file" "$first" $((next - first)) 250 || return 1
  done
}

# ramp_value ROW (counted from 0, in the first third of ROWS): its value.
ramp_value() { echo $((((($1 + 1) * 251 + shape_third - 1) / shape_third) - 1)); }

# line_rows LINE: the rows pixel line LINE of the strip stands for, at most
# one row off at each end (the rows divided evenly among the lines). Sets
# line_first and line_last.
line_first=0 line_last=0
line_rows() {
  line_first=$(($1 * shape_rows / strip_lines))
  line_last=$((($1 + 1) * shape_rows / strip_lines - 1))
}

# ramp_rises: over the lines of the first third the band rises from the left
# edge to the right: its ends never go back, and its right end stands where
# the greatest value of the line's rows falls on a scale from 0 (left edge)
# to 250 (right edge), give or take a pixel.
ramp_rises() {
  local i lo=$strip_left hi=$strip_left at lines=0
  for ((i = 0; (i + 2) * shape_rows / strip_lines <= shape_third; i++)); do
    line_rows "$i"
    at=$((strip_left + (2 * $(ramp_value "$line_last") * (strip_right - strip_left) + 250) / 500))
    if ((band_lo[i] < lo || band_hi[i] < hi)); then
      why="line $i: band ${band_lo[i]}..${band_hi[i]} after $lo..$hi"
      return 1
    fi
    if ((band_hi[i] < at - 1 || band_hi[i] > at + 1)); then
      why="line $i: band ends at ${band_hi[i]}, not $at"
      return 1
    fi
    lo=${band_lo[i]} hi=${band_hi[i]} lines=$((lines + 1))
  done
  ((band_lo[0] == strip_left && hi >= strip_right - 4 && lines >= 40)) && return 0
  why="$lines lines, from ${band_lo[0]}..${band_hi[0]} to $lo..$hi"
  return 1
}

# zeros_flat: over the lines of the second third the band is a line at the
# left edge.
zeros_flat() {
  local i lines=0
  for ((i = 1; (i + 2) * shape_rows / strip_lines <= 2 * shape_third; i++)); do
    (((i - 1) * shape_rows / strip_lines >= shape_third)) || continue
    if ((band_lo[i] != strip_left || band_hi[i] != strip_left)); then
      why="line $i: band ${band_lo[i]}..${band_hi[i]}"
      return 1
    fi
    lines=$((lines + 1))
  done
  ((lines >= 40)) && return 0
  why="only $lines lines"
  return 1
}

# wave_alternates: over the lines of the last third the band is a line at
# the left edge (zeros) or at the right edge (250s), or spans the strip
# where a line takes rows of both; the edges take turns ten times, the left
# edge first.
wave_alternates() {
  local i edge last="" turns="" left=$strip_left right=$strip_right
  for ((i = 1; i < strip_lines; i++)); do
    (((i - 1) * shape_rows / strip_lines >= 2 * shape_third)) || continue
    case "${band_lo[i]} ${band_hi[i]}" in
      "$left $left") edge=L ;;
      "$right $right") edge=R ;;
      "$left $right") continue ;;
      *) why="line $i: band ${band_lo[i]}..${band_hi[i]}"; return 1 ;;
    esac
    [ "$edge" = "$last" ] || turns+=$edge
    last=$edge
  done
  [ "$turns" = LRLRLRLRLR ] && return 0
  why="the edges in turn: $turns"
  return 1
}

# overview_item: Таблица > Обзор значений, the menu's last item.
overview_item() { table_item_up 1; }

# settings_say VALUE: the settings keep the overview shown (true) or hidden (false).
settings_say() { view_setting overview "$1"; }

run_scenario() {
  scenario="value overview"
  local rows=${E2E_BIG_ROWS:-30000000} file="$work/shape.nkf" line slack right tip
  shape_rows=$rows shape_third=$((rows / 3))
  make_shape_file "$file" "$rows" || { fail "a file of $rows bytes of known shape is made"; return 1; }

  check "the main window opens with the file" start_program --type Byte "$file" || return 1
  check "the strip is drawn, in black once exact, within 60 s" wait_until 60 strip_black || return 1
  check "it is right of the grid and as tall as it" test "$grid_beside" = 1
  check "its band rises over the first third of the rows" ramp_rises
  check "it lies flat at the left edge over the second third" zeros_flat
  check "it alternates between the edges over the last third" wave_alternates
  check "the box of the rows in view is at the top" box_near 0 0
  right=$strip_r

  # A click on the first line inside the frame goes to the first row, on the
  # last to the last row; one in the middle to the middle row.
  strip_point 0
  click "$main" "$point_x" "$point_y"
  pointer_away
  check "a click at the strip's top makes row 1 current" row_near 1 0
  strip_point $((strip_lines - 1))
  click "$main" "$point_x" "$point_y"
  pointer_away
  check "a click at its bottom makes the last row, $rows, current" row_near "$rows" 0
  check "the last row holds 250" value_is 250
  check "the box moves to the bottom, inside the frame" wait_until 5 eval 'read_strip && box_near $((strip_lines - 3)) 0'
  slack=$((rows / strip_lines + 1))
  line=$(((strip_lines - 1) / 2))
  strip_point "$line"
  click "$main" "$point_x" "$point_y"
  # Hovering tells the rows under the pointer and their value (a pointer that
  # has not moved since the click gets no tooltip: it moves on a pixel).
  xdotool mousemove --window "$main" --sync $((point_x + 1)) "$point_y"
  check "hovering shows a tooltip" wait_until 5 menu_popup
  tip=$found
  shows_text "it tells the rows and their only value" "$tip" "Строки" "Значение: 0"
  pointer_away
  check "a click in its middle makes the middle row current" \
    row_near $((line * (rows - 1) / (strip_lines - 1) + 1)) "$slack"
  check "which holds 0" value_is 0
  check "the box moves to the middle" wait_until 5 eval 'read_strip && box_near '"$line"' 2'

  # A drag from the top to the middle of the ramp: the row under the pointer
  # when the button goes up is current; it holds the ramp's value there.
  line=$((strip_lines / 6))
  strip_point 0
  xdotool mousemove --window "$main" --sync "$point_x" "$point_y" mousedown 1
  strip_point $((line / 2))
  xdotool mousemove --window "$main" --sync "$point_x" "$point_y"
  strip_point "$line"
  xdotool mousemove --window "$main" --sync "$point_x" "$point_y" mouseup 1
  pointer_away
  check "a drag to the middle of the ramp makes its row current" \
    row_near $((line * (rows - 1) / (strip_lines - 1) + 1)) "$slack"
  check "which holds the ramp's value there" value_is "$(ramp_value $((row - 1)))"
  check "the box follows the drag" wait_until 5 eval 'read_strip && box_near '"$line"' 2'
  check "screenshot of the overview beside the grid" screenshot "$main" overview.png

  # Таблица > Обзор значений hides the strip, and the choice is kept.
  overview_item || return 1
  check "Таблица > Обзор значений hides the strip: the grid takes its room" settles strip_hidden_at "$right"
  check "the run's own settings keep it hidden" settings_say false
  keys alt+F4
  check "unchanged, the program ends at once" program_ends 15 || return 1
  check "started again, the program opens" start_program --type Byte "$file" || return 1
  check "the strip stays hidden" strip_hidden_at "$right"
  overview_item || return 1
  check "Таблица > Обзор значений shows it again, drawn in black" wait_until 60 strip_black
  check "in its place" test "$strip_r" = "$right"
  check "the settings keep it shown" settings_say true
  keys alt+F4
  check "the program ends" program_ends 15
  rm -f "$file"
}
