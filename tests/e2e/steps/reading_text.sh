# Steps that read a window's text from its pixels (OCR, tesseract with
# Russian data; each check is skipped, saying why, where that is missing:
# $have_ocr). Needs pictures.sh and results.sh.

# I l 1 | ! (and how many of them stand in a row), punctuation and spaces do
# not count.
loose() {
  sed -e 's/.*/\L&/' -e 'y/аеорсухк/aeopcyxk/' -e 's/[il1|!]/l/g' -e 's/[^[:alnum:]]//g' -e 's/l\+/l/g' |
    tr -d '\n'
}

# shows_text NAME ID TEXT...: the window's client area reads each TEXT (OCR).
shows_text() {
  local name=$1 id=$2 text seen
  shift 2
  if ! $have_ocr; then
    skip "$name" "no tesseract with Russian data"
    return 0
  fi
  if ! grab "$id" "$scratch/ocr.png" client; then
    fail "$name" "no picture of window $id"
    return 1
  fi
  # ocr_south=PIXELS reads only the lowest PIXELS lines of the window.
  if [ -n "${ocr_south:-}" ]; then
    convert "$scratch/ocr.png" -gravity South -crop "x$ocr_south+0+0" +repage "$scratch/ocr.png"
  fi
  convert "$scratch/ocr.png" -colorspace Gray -resize 300% "$scratch/ocr-big.png"
  text=$(tesseract "$scratch/ocr-big.png" stdout -l rus+eng --psm 6 2>/dev/null)
  seen=$(loose <<<"$text")
  latin="" seen_latin=""
  for wanted in "$@"; do
    [[ $seen == *"$(loose <<<"$wanted")"* ]] && continue
    # With both languages, Latin file names are now and then read as
    # Cyrillic letters: a second reading in English alone settles it. Small
    # digits (a plot's labels) are now and then misread at one scale and
    # read right at another: the picture is read at two more.
    if [ -z "$latin" ]; then
      latin=$(tesseract "$scratch/ocr-big.png" stdout -l eng --psm 6 2>/dev/null)
      for scale in 200 400; do
        convert "$scratch/ocr.png" -colorspace Gray -resize "$scale%" "$scratch/ocr-scaled.png"
        latin+=" / $(tesseract "$scratch/ocr-scaled.png" stdout -l rus+eng --psm 6 2>/dev/null)"
      done
      seen_latin=$(loose <<<"$latin")
    fi
    if [[ $seen_latin != *"$(loose <<<"$wanted")"* ]]; then
      fail "$name" "OCR read: $(tr '\n' ' ' <<<"$text") / $(tr '\n' ' ' <<<"$latin")"
      return 1
    fi
  done
  pass "$name"
}
