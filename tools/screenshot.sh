#!/bin/sh
# Takes docs/main-window.png: the main window as the program shows it at
# start-up, frame and caption included, on a virtual X display.
# Needs: xvfb x11-apps x11-utils imagemagick, and openbox for the frame
# (apt-get install -y xvfb x11-apps x11-utils imagemagick openbox).
# Without openbox the picture shows the window's client area alone.
# Usage: tools/screenshot.sh [build folder]   (default: build)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
case $build in /*) ;; *) build=$root/$build ;; esac
program=$build/app/vendramo
out=$root/docs/main-window.png
[ -x "$program" ] || { echo "no program at $program: build the vendramo target first" >&2; exit 1; }

export QT_QPA_PLATFORM=xcb
rm -f "$out"
xvfb-run -a -s "-screen 0 800x600x24" sh -c '
    program=$1 out=$2
    if command -v openbox >/dev/null; then openbox & wm=$!; sleep 1; else wm=; fi
    "$program" & app=$!
    sleep 2
    # The client area from xwininfo, widened by the frame the window manager drew.
    info=$(xwininfo -name Vendramo)
    x=$(echo "$info" | sed -n "s/.*Absolute upper-left X: *//p")
    y=$(echo "$info" | sed -n "s/.*Absolute upper-left Y: *//p")
    w=$(echo "$info" | sed -n "s/.*Width: *//p")
    h=$(echo "$info" | sed -n "s/.*Height: *//p")
    set -- $(xprop -name Vendramo _NET_FRAME_EXTENTS | sed -n "s/.*= *//p" | tr -d ,) 0 0 0 0
    left=$1 right=$2 top=$3 bottom=$4
    import -window root -crop "$((w + left + right))x$((h + top + bottom))+$((x - left))+$((y - top))" +repage "$out"
    kill $app
    [ -z "$wm" ] || kill $wm
' sh "$program" "$out"
[ -s "$out" ] || { echo "no picture taken" >&2; exit 1; }
echo "wrote $out"
