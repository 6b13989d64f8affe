#!/usr/bin/env bash
# Drives the real window on a screen of twice the pixels per point
# (Xft.dpi 192): the window opens at twice its size in pixels with every
# region and text twice as large, clicks land where the buttons are painted,
# the minimum size is doubled too, and a long name shows whole in a tooltip
# once the pointer rests on it.
# Usage: scaled_window_test.sh ZELT XDND_DROP SCREENSHOT_DIR
set -euo pipefail

zelt=$1
drop=$2
shots=$3
mkdir -p "$shots"
source "$(dirname "$0")/x_session.sh"
XVFB_SCREEN=2400x1800x24 start_x_session -dpi 192
# GLFW reads the content scale from the resources when it starts.
echo "Xft.dpi: 192" | xrdb -merge

open_zelt_window
park_pointer() { xdotool mousemove 2390 1790; }
click() {
  xdotool windowactivate --sync "$window" 2>/dev/null || true
  xdotool mousemove --window "$window" "$1" "$2" click 1
  park_pointer
}
geometry_is() { xdotool getwindowgeometry "$window" | grep -q "Geometry: $1"; }

NAVY=19,30,51 NAVY_SELECTED=34,58,77 MINT=68,225,182 WHITE=255,255,255 PAGE_BG=242,246,251
TEAL_LIGHT=221,247,239

# Every point is two pixels: 976 × 700 points.
geometry_is 1952x1400 || fail "initial size $(xdotool getwindowgeometry "$window")"
park_pointer
wait_until "sidebar painted" pixel_is scaled-start 200 800 $NAVY
for check in "200 300 $NAVY_SELECTED" "35 324 $MINT" "600 400 $WHITE" "460 600 $PAGE_BG" \
             "200 432 $NAVY" "423 800 $NAVY" "425 800 $PAGE_BG"; do
  read -r x y rgb <<<"$check"
  [ "$(rgb_at scaled-start "$x" "$y")" = "$rgb" ] || fail "pixel at $x,$y is $(rgb_at scaled-start "$x" "$y")"
done
# The title, 30 points high, is rasterised at 60 pixels: its ink reaches
# from the top of its capitals to the tail of its "р", about 42 pixels.
title_height=$(convert "$shots/scaled-start.png" -crop 700x100+480+30 +repage -fuzz 20% \
  -fill white +opaque "#182944" -trim -format "%h" info:)
((title_height >= 34 && title_height <= 60)) || fail "title $title_height pixels high"

# A click where the "Проверить" item is painted selects it.
click 200 540
wait_until "verify page selected" pixel_is scaled-verify 35 540 $MINT
click 200 324
wait_until "create page selected" pixel_is scaled-create 35 324 $MINT

# The smallest window is 840 × 610 points.
xdotool windowsize --sync "$window" 600 400 || true
wait_until "minimum size kept" geometry_is 1680x1220
wait_until "card fits the small window" pixel_is scaled-minimum 600 760 $WHITE
[ "$(rgb_at scaled-minimum 600 768)" = $PAGE_BG ] || fail "card bottom at the minimum size"
xdotool windowsize --sync "$window" 1952 1400 || true
wait_until "initial size back" geometry_is 1952x1400

# A name too long for its row: shortened, and whole in a tooltip that
# reaches over the sidebar once the pointer has rested on it.
long_name=$(printf 'w%.0s' $(seq 150)).txt
touch "$work/$long_name"
"$drop" "$window" "$work/$long_name" || fail "long name dropped"
wait_until "long name listed" pixel_is scaled-long-name 540 380 $TEAL_LIGHT
xdotool windowactivate --sync "$window" 2>/dev/null || true
xdotool mousemove --window "$window" 800 386
wait_until "tooltip shown" pixel_is scaled-tooltip 60 386 $WHITE
park_pointer
wait_until "tooltip gone" pixel_is scaled-tooltip-gone 60 386 $NAVY

wmctrl -i -c "$window"
status=0
wait "$zelt_pid" || status=$?
[ "$status" = 0 ] || fail "exit status $status"
echo "scaled window test passed; screenshots in $shots"
