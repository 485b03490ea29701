# Steps for pictures of windows: grabbed from the screen once drawing has
# settled, and kept in the screenshot folder ($shots). Scratch pictures go to
# the scenario's own folder ($scratch). Needs windows.sh (geometry).

# grab ID OUT [client]: a PNG picture of the window with its frame (or of its
# client area alone), once two grabs in a row agree (drawing has settled).
# Grabs are compared as PPM, which carries no time stamp.
grab() {
  local id=$1 out=$2 crop i
  geometry "$id" || return 1
  if [ "${3:-}" = client ]; then
    crop="${w}x$h+$x+$y"
  else
    crop="$((w + fl + fr))x$((h + ft + fb))+$((x - fl))+$((y - ft))"
  fi
  import -window root -crop "$crop" +repage "$scratch/grab-a.ppm" 2>/dev/null || return 1
  for i in 1 2 3 4 5 6 7 8 9 10; do
    sleep 0.15
    import -window root -crop "$crop" +repage "$scratch/grab-b.ppm" 2>/dev/null || return 1
    cmp -s "$scratch/grab-a.ppm" "$scratch/grab-b.ppm" && break
    mv "$scratch/grab-b.ppm" "$scratch/grab-a.ppm"
  done
  convert "$scratch/grab-a.ppm" -strip -define png:exclude-chunks=date,time "$out"
}

# frame_crop ID: the framed window's place, as import's -crop takes it.
frame_crop() {
  geometry "$1" || return 1
  echo "$((w + fl + fr))x$((h + ft + fb))+$((x - fl))+$((y - ft))"
}

# screenshot ID NAME: saves the framed window as NAME in the screenshot folder.
screenshot() {
  grab "$1" "$shots/$2" && [ -s "$shots/$2" ] && return 0
  why="no picture"
  return 1
}
