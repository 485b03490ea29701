# Steps that read the value overview's strip beside the grid from the main
# window's pixels: where its frame stands, its band on each pixel line, the
# box of the rows in view, and points on it to click. Needs pictures.sh.

# The strip is drawn in the default light palette: its frame in Mid
# (#B8B8B8), the band in black, paler grey while it comes from samples, and
# the box of the rows in view in translucent blue over white, solid blue in
# margins of 3 pixels either side of the band.
strip_mid=B8B8B8
# Inside its frame the strip is 38 pixels wide: the least value of the table
# falls on its column 3, the greatest on column 34.
strip_left=3 strip_right=34


# read_strip: grabs the main window's client area and finds the strip in it
# by its frame: the rightmost column of frame colour at least 60 pixels high,
# and left of it the nearest column of that colour over the same height. Sets
# strip_l strip_t strip_r strip_b (the frame's columns and rows in the client
# area), strip_lines (the pixel lines inside) and for each line, from the top,
# band_lo and band_hi (the first and last black pixel, counted from the
# inside's left edge; -1 on a line with none), band_pale (pale pixels on it)
# and band_box (the box of the rows in view shows on it). Also sets
# grid_beside (the column left of the strip is the grid's frame over the same
# height). Fails when no strip 40 pixels wide shows.
strip_l=-1 strip_t=-1 strip_r=-1 strip_b=-1 strip_lines=0 grid_beside=0
band_lo=() band_hi=() band_pale=() band_box=()
read_strip() {
  local scan lo hi pale box
  strip_l=-1 strip_r=-1 strip_lines=0 band_lo=() band_hi=() band_pale=() band_box=()
  grab "$main" "$scratch/strip.png" client || { why="no picture"; return 1; }
  scan=$(convert "$scratch/strip.png" -depth 8 txt:- | awk -v mid="$strip_mid" '
    NR > 1 {
      split($1, p, /[,:]/)
      x = p[1] + 0; y = p[2] + 0; c = substr($3, 2, 6)
      px[x, y] = c
      if (x > w) w = x
      if (y > h) h = y
    }
    function grey(c) { return substr(c, 1, 2) == substr(c, 3, 2) && substr(c, 3, 2) == substr(c, 5, 2) }
    function frame_over(x, t, b,   y) {
      for (y = t; y <= b; y++) if (px[x, y] != mid) return 0
      return 1
    }
    END {
      r = -1
      for (x = w; x >= 0 && r < 0; x--) {
        run = 0
        for (y = 0; y <= h; y++) {
          run = px[x, y] == mid ? run + 1 : 0
          if (run >= 60) { r = x; b = y }
        }
      }
      if (r < 0) { print "-1 -1 -1 -1 0"; exit }
      t = b
      while (t > 0 && px[r, t - 1] == mid) t--
      while (b < h && px[r, b + 1] == mid) b++
      l = -1
      for (x = r - 2; x >= 0 && l < 0; x--) if (frame_over(x, t, b)) l = x
      print l, t, r, b, (l > 0 && frame_over(l - 1, t, b))
      if (l < 0) exit
      for (y = t + 1; y < b; y++) {
        lo = -1; hi = -1; pale = 0; box = 0
        for (x = l + 1; x < r; x++) {
          c = px[x, y]
          if (c == "000000") { if (lo < 0) lo = x - l - 1; hi = x - l - 1 }
          else if (c == "FFFFFF") continue
          else if (grey(c)) pale++
          else box = 1
        }
        print lo, hi, pale, box
      }
    }')
  {
    read -r strip_l strip_t strip_r strip_b grid_beside
    while read -r lo hi pale box; do
      band_lo+=("$lo") band_hi+=("$hi") band_pale+=("$pale") band_box+=("$box")
    done
  } <<<"$scan"
  strip_lines=${#band_lo[@]}
  ((strip_l >= 0 && strip_r - strip_l + 1 == 40)) && return 0
  if ((strip_l < 0)); then
    why="no strip's frame found"
  else
    why="the strip found is $((strip_r - strip_l + 1)) pixels wide"
  fi
  return 1
}

# strip_black: the strip shows, and its band is drawn exactly, in black, on
# every pixel line: no pale pixel and no blank line (for a table every row
# of which holds a number).
strip_black() {
  read_strip || return 1
  local i pale=0 blank=0
  for ((i = 0; i < strip_lines; i++)); do
    ((band_pale[i] > 0)) && pale=$((pale + 1))
    ((band_lo[i] < 0)) && blank=$((blank + 1))
  done
  ((pale == 0 && blank == 0 && strip_lines > 0)) && return 0
  why="$pale lines pale, $blank lines blank of $strip_lines"
  return 1
}

# strip_hidden_at R: no strip shows, and the grid's frame reaches column R,
# where the strip's right edge was: the grid has taken its room.
strip_hidden_at() {
  if read_strip; then
    why="the strip still shows"
    return 1
  fi
  ((strip_r == $1)) && return 0
  why="the rightmost frame is at x=$strip_r, not $1"
  return 1
}

# box_near LINE SLACK: the box of the rows in view starts within SLACK lines
# of LINE and is at least three lines high (at the table's end it grows
# upwards, inside the frame).
box_near() {
  local i first=-1 last=-1
  for ((i = 0; i < strip_lines; i++)); do
    ((band_box[i])) || continue
    ((first < 0)) && first=$i
    last=$i
  done
  if ((first < 0)); then
    why="no box"
    return 1
  fi
  ((first >= $1 - $2 && first <= $1 + $2 && last - first >= 2)) && return 0
  why="the box covers lines $first..$last"
  return 1
}

# strip_point LINE: the client area's point in the middle of pixel line LINE
# of the strip (line 0 the first inside its frame). Sets point_x, point_y.
strip_point() {
  point_x=$(((strip_l + strip_r) / 2))
  point_y=$((strip_t + 1 + $1))
}

