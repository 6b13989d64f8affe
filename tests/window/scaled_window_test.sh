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

NAVY=19,30,51 NAVY_SELECTED=34,58,77 MINT=68,225,182 WHITE=255,255,255 PAGE_BG=242,246,251
TEAL_LIGHT=221,247,239

# Every point is two pixels: 976 × 700 points.
wait_until "initial size" window_size_is 1952x1400
park_pointer
wait_until "window painted" pixels_are scaled-start "200 800 $NAVY" "200 300 $NAVY_SELECTED" \
  "35 324 $MINT" "600 400 $WHITE" "460 600 $PAGE_BG" "200 432 $NAVY" "423 800 $NAVY" "425 800 $PAGE_BG"
# The title, 30 points high, is rasterised at 60 pixels: its ink reaches
# from the top of its capitals to the tail of its "р", about 42 pixels.
title_fits() {
  local height
  shot scaled-title || return 1
  height=$(convert "$shots/scaled-title.png" -crop 700x100+480+30 +repage -fuzz 20% \
    -fill white +opaque "#182944" -trim -format "%h" info:)
  ((height >= 34 && height <= 60)) || { mismatch="title $height pixels high"; return 1; }
}
wait_until "title at twice the size" title_fits

# A click where the "Проверить" item is painted selects it.
click_until "verify page selected" 200 540 pixel_is scaled-verify 35 540 $MINT
click_until "create page selected" 200 324 pixel_is scaled-create 35 324 $MINT

# The smallest window is 840 × 610 points.
xdotool windowsize --sync "$window" 600 400 || true
wait_until "minimum size kept" window_size_is 1680x1220
wait_until "card fits the small window" pixels_are scaled-minimum "600 760 $WHITE" "600 768 $PAGE_BG"
xdotool windowsize --sync "$window" 1952 1400 || true
wait_until "initial size back" window_size_is 1952x1400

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
