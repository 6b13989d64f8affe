#!/usr/bin/env bash
# While a system dialog is open the window goes on handling its own events
# and takes no input: it repaints what the dialog uncovered as the dialog
# is moved across it, answers the window manager's ping, and a click on it
# does nothing. The dialogs carry our titles, and the save dialog refuses
# a name already taken inside itself, with our message, and stays open
# for another. Usage: dialog_test.sh ZELT XDND_DROP NET_WM_PING SCREENSHOT_DIR
set -euo pipefail

zelt=$1
drop=$2
ping=$3
shots=$4
mkdir -p "$shots"
source "$(dirname "$0")/x_session.sh"
start_x_session

open_zelt_window
NAVY=19,30,51 MINT=68,225,182 WHITE=255,255,255 AMBER=247,188,82
W=976 H=700
park_pointer() { xdotool mousemove 1270 1010; }
click() {
  xdotool windowactivate --sync "$window" 2>/dev/null || true
  xdotool mousemove --window "$window" "$1" "$2" click 1
  park_pointer
}
active_title_is() { [ "$(xdotool getactivewindow getwindowname 2>/dev/null)" = "$1" ]; }
shown_count_is() { [ "$(xdotool search --onlyvisible --pid "$zelt_pid" 2>/dev/null | sort -u | wc -l)" = "$1" ]; }
# Every pixel of the sidebar's lower part navy, and of the card's top left
# part white: nothing of a dialog left there.
uncovered() {
  shot "$1"
  [ "$(convert "$shots/$1.png" -crop 150x200+30+300 +repage -unique-colors -format %k info:)" = 1 ] &&
    [ "$(rgb_at "$1" 100 400)" = $NAVY ] &&
    [ "$(convert "$shots/$1.png" -crop 150x80+270+130 +repage -unique-colors -format %k info:)" = 1 ] &&
    [ "$(rgb_at "$1" 300 150)" = $WHITE ]
}
park_pointer
wait_until "window painted" uncovered start

# "+  Файлы" of the drop zone opens the file dialog, under our title.
click 515 341
wait_until "file dialog shown" active_title_is "Добавить файлы в архив"
dialog=$(xdotool getactivewindow)
sleep 0.5  # GTK settles its first layout
import -window "$dialog" "$shots/dialog-files.png"
# The window answers the window manager's ping.
"$ping" "$window" || fail "ping unanswered with the dialog open"
# The dialog over the sidebar and the card, then beside the window: what it
# covered is painted again.
eval "$(xdotool getwindowgeometry --shell "$window")"
xdotool windowmove --sync "$dialog" "$X" "$Y" 2>/dev/null || true
xdotool windowmove --sync "$dialog" $((X + 160)) $((Y + 120)) 2>/dev/null || true
xdotool windowmove --sync "$dialog" $((X + W + 20)) $((Y + H + 20)) 2>/dev/null || true
wait_until "window repainted where the dialog was" uncovered dialog-moved
"$ping" "$window" || fail "ping unanswered after the dialog moved"
# A click on "Проверить" does nothing while the dialog is open.
xdotool mousemove --window "$window" 100 270 click 1
park_pointer
"$ping" "$window" || fail "ping unanswered after the click"
shown_count_is 2 || fail "dialog closed by the click"
xdotool windowactivate --sync "$dialog" 2>/dev/null || true
xdotool key Escape
wait_until "dialog gone" shown_count_is 1
wait_until "create page still shown" pixel_is after-dialog 17 162 $MINT

# The save dialog refuses a taken name, ".zelt" added, with our message,
# and takes a free one.
mkdir -p "$work/in" "$work/out"
echo one >"$work/in/a.txt"
: >"$work/out/taken.zelt"
"$drop" "$window" "$work/in" || fail "drop delivered"
wait_until "dropped folder listed" pixel_is dropped 278 195 $AMBER
click $((W - 148)) $((H - 46))
wait_until "save dialog shown" active_title_is "Сохранить архив"
dialog=$(xdotool getactivewindow)
sleep 0.5
xdotool key --clearmodifiers ctrl+a
xdotool type --delay 10 "$work/out/taken"
sleep 0.3
xdotool key Return
wait_until "refusal shown" shown_count_is 3
message=$(xdotool getactivewindow)
[ "$message" != "$dialog" ] || fail "refusal not active"
sleep 0.3
import -window "$message" "$shots/dialog-name-taken.png"
xdotool key Return
wait_until "refusal closed, save dialog still open" shown_count_is 2
wait_until "save dialog active again" bash -c "[ \"\$(xdotool getactivewindow)\" = $dialog ]"
sleep 0.3
xdotool key --clearmodifiers ctrl+a
xdotool type --delay 10 "$work/out/fresh"
sleep 0.3
xdotool key Return
wait_until "save dialog gone" shown_count_is 1
wait_until "archive written" test -s "$work/out/fresh.zelt"
[ ! -s "$work/out/taken.zelt" ] || fail "taken archive overwritten"

wmctrl -i -c "$window"
status=0
wait "$zelt_pid" || status=$?
[ "$status" = 0 ] || fail "exit status $status"
echo "dialog test passed; screenshots in $shots"
