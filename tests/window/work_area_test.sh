#!/usr/bin/env bash
# The first window fits the screen's work area, here the screen less a
# 40-pixel band at the bottom kept free as a taskbar would: the whole window
# with its frame lies inside it, and it is never smaller than its least
# size. Its X11 class is "zelt", and its icon comes in six sizes.
# CASE "1366x768": one pixel per point; "1920x1080-150": 1.5 (Xft.dpi 144),
# where the window's 700 points would be 1050 pixels.
# Usage: work_area_test.sh ZELT SCREENSHOT_DIR CASE
set -euo pipefail

source "$(dirname "$0")/x_session.sh"
take_case_arguments "$@"
case $case in
  1366x768) dpi=96 least="840 610" ;;
  1920x1080-150) dpi=144 least="1260 915" ;;
  *) fail "unknown case $case" ;;
esac
screen_width=${case%%x*}
screen_height=${case#*x}
screen_height=${screen_height%-*}
work_height=$((screen_height - 40))
mkdir -p "$work/openbox"
cat >"$work/openbox/rc.xml" <<XML
<?xml version="1.0"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <margins><top>0</top><bottom>40</bottom><left>0</left><right>0</right></margins>
</openbox_config>
XML
OPENBOX_CONFIG=$work/openbox/rc.xml XVFB_SCREEN=${screen_width}x${screen_height}x24 \
  start_x_session -dpi "$dpi"
echo "Xft.dpi: $dpi" | xrdb -merge
wait_until "work area set" bash -c "xprop -root _NET_WORKAREA | grep -q '0, 0, $screen_width, $work_height'"

open_zelt_window
frame_known() { xprop -id "$window" _NET_FRAME_EXTENTS | grep -q '='; }
wait_until "frame drawn" frame_known
read -r left right top bottom <<<"$(xprop -id "$window" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g')"
# The content's place on the root window and its size.
info=$(xwininfo -id "$window")
X=$(sed -n 's/.*Absolute upper-left X: *//p' <<<"$info")
Y=$(sed -n 's/.*Absolute upper-left Y: *//p' <<<"$info")
WIDTH=$(sed -n 's/.*Width: *//p' <<<"$info")
HEIGHT=$(sed -n 's/.*Height: *//p' <<<"$info")
echo "window ${WIDTH}x$HEIGHT at $X,$Y, frame $left $right $top $bottom"
{
  ((X - left >= 0 && Y - top >= 0)) || fail "window at $X,$Y with frame $left,$top"
  ((X + WIDTH + right <= screen_width)) || fail "window $WIDTH wide at $X"
  ((Y + HEIGHT + bottom <= work_height)) || fail "window $HEIGHT high at $Y, frame $top+$bottom"
  read -r least_width least_height <<<"$least"
  ((WIDTH >= least_width && HEIGHT >= least_height)) || fail "window ${WIDTH}x$HEIGHT"
}
# Docks find the desktop entry by the class, which its StartupWMClass names.
xprop -id "$window" WM_CLASS | grep -qx 'WM_CLASS(STRING) = "zelt", "zelt"' || fail "$(xprop -id "$window" WM_CLASS)"
# The icon in every size the system may want, nearest to what it shows.
sizes=$(xprop -len 1000000 -id "$window" -notype _NET_WM_ICON | sed -n 's/.*Icon (\([0-9]*\) x [0-9]*):.*/\1/p' | tr '\n' ' ')
[ "$sizes" = "16 24 32 48 64 256 " ] || fail "icon sizes $sizes"
import -window root "$shots/work-area-$case.png"
wmctrl -i -c "$window"
status=0
wait "$zelt_pid" || status=$?
[ "$status" = 0 ] || fail "exit status $status"
