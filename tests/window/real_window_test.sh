#!/usr/bin/env bash
# Drives the real window in an X server of its own: looks at its pixels,
# switches pages, drops files onto it, creates, verifies and extracts an
# archive through the system dialogs (owned by the window and gone once
# answered), works it from the keyboard, shows results in a stand-in file
# manager, cancels a job with its button and with a close request, and
# finally closes it.
# Usage: real_window_test.sh ZELT XDND_DROP SCREENSHOT_DIR
set -euo pipefail

zelt=$1
drop=$2
shots=$3
mkdir -p "$shots"
tests=$(dirname "$0")
source "$tests/x_session.sh"
start_x_session

# A session bus of its own with a stand-in file manager that notes what it
# is asked to show, and an xdg-open that notes what it is asked to open.
dbus-daemon --session --nofork --print-address=3 3>"$work/bus" 2>/dev/null &
pids+=($!)
wait_until "session bus started" test -s "$work/bus"
DBUS_SESSION_BUS_ADDRESS=$(head -1 "$work/bus")
export DBUS_SESSION_BUS_ADDRESS
# Debian's GObject bindings belong to the system's interpreter.
/usr/bin/python3 "$tests/fake_file_manager.py" "$work/shown" &
file_manager_pid=$!
pids+=("$file_manager_pid")
wait_until "file manager on the bus" bash -c "gdbus call --session --dest org.freedesktop.DBus \
  --object-path /org/freedesktop/DBus --method org.freedesktop.DBus.NameHasOwner \
  org.freedesktop.FileManager1 | grep -q true"
mkdir -p "$work/bin"
printf '#!/bin/sh\necho "$@" >>"%s/opened"\n' "$work" >"$work/bin/xdg-open"
chmod +x "$work/bin/xdg-open"
export PATH="$work/bin:$PATH"

open_zelt_window
# Takes a screenshot and tests whether the region holds pixels within the
# fuzz of the colour: they are painted magenta, everything else black. Thin
# antialiased text needs a wide fuzz to be seen at all.
region_has() {
  shot "$1"
  local share
  share=$(convert "$shots/$1.png" -crop "$2" +repage -fuzz "${4:-25%}" -fill magenta -opaque "$3" \
    -fuzz 0 -fill black +opaque magenta -format "%[fx:mean]" info:)
  [ "$share" != 0 ]
}
park_pointer() { xdotool mousemove 1270 1010; }
active_is_dialog() {
  local active
  active=$(xdotool getactivewindow 2>/dev/null) && [ "$active" != "$window" ]
}
active_is_window() { [ "$(xdotool getactivewindow 2>/dev/null)" = "$window" ]; }
only_the_window_shown() {
  [ "$(xdotool search --onlyvisible --pid "$zelt_pid" 2>/dev/null | sort -u)" = "$window" ]
}
# The active dialog is owned by the window and modal to it.
dialog_owned() {
  local dialog
  dialog=$(xdotool getactivewindow)
  xprop -id "$dialog" WM_TRANSIENT_FOR | grep -q "window id # $(printf '0x%x' "$window")\$" &&
    xprop -id "$dialog" _NET_WM_STATE | grep -q _NET_WM_STATE_MODAL
}
# Waits for the dialog to take the focus, types a path into it and accepts;
# then the dialog is gone from the screen. Ctrl+L opens the location field
# of the open and folder dialogs; the save dialog's name field takes a
# whole path. The keys follow the X server's focus change, and GTK takes
# its events in the order they came: the dialog's own focus is set before
# it is shown, so no pause is needed between them.
answer_dialog() {
  wait_until "dialog shown" active_is_dialog
  dialog_owned || fail "dialog not owned by the window"
  if [ "$1" = save ]; then xdotool key --clearmodifiers ctrl+a; else xdotool key --clearmodifiers ctrl+l; fi
  xdotool type --delay 10 "$2"
  xdotool key Return
  wait_until "dialog closed" active_is_window
  wait_until "dialog gone" only_the_window_shown
}

NAVY=19,30,51 NAVY_SELECTED=34,58,77 MINT=68,225,182 WHITE=255,255,255 PAGE_BG=242,246,251
AMBER=247,188,82 TEAL_LIGHT=221,247,239 INK=24,41,68 INK_HOVERED=55,70,93 TEAL=0,115,98
W=976 H=700
status_area="$((W - 278))x50+246+$((H - 141))"

# The list holds no row: where the first two rows are, the card is white.
list_empty() { pixels_are "$1" "278 195 $WHITE" "275 240 $WHITE"; }

# The window as it opens.
[ "$(xdotool getwindowname "$window")" = "ZELT  •  Архиватор    1.0.19.12.26.2.beta" ] || fail "title"
wait_until "initial size" window_size_is ${W}x${H}
park_pointer
wait_until "window painted" pixels_are start "100 400 $NAVY" "100 150 $NAVY_SELECTED" "17 162 $MINT" \
  "300 200 $WHITE" "230 300 $PAGE_BG" "100 216 $NAVY"

# The smallest window is 840 × 610, and the card ends 228 points above the
# bottom edge.
xdotool windowsize --sync "$window" 600 400 || true
wait_until "minimum size kept" window_size_is 840x610
wait_until "card fits the small window" pixels_are minimum-size "300 380 $WHITE" "300 384 $PAGE_BG"
xdotool windowsize --sync "$window" $W $H || true
wait_until "initial size back" window_size_is ${W}x${H}
wait_until "card fits the initial window" pixel_is start-again 300 470 $WHITE

# A sidebar click changes the page.
click_until "verify page selected, create item deselected" 100 270 pixels_are verify-page \
  "17 270 $MINT" "100 150 $NAVY"
click_until "create page selected" 100 162 pixel_is create-page 17 162 $MINT

# Files dropped onto the window join the selection.
mkdir -p "$work/in/Photos/sub" "$work/out" "$work/extracted" "$work/big"
echo one >"$work/in/Photos/a.txt"
echo two >"$work/in/Photos/b.txt"
echo three >"$work/in/Photos/sub/c.txt"
"$drop" "$window" "$work/in/Photos" || fail "drop delivered"
wait_until "dropped folder listed" pixel_is dropped 278 195 $AMBER

# With the pointer kept still after a click, the screen still shows what
# the click did: "Баланс" is no longer the chosen level.
click_until "new level shown at once" 847 $((H - 189)) pixel_is level-chosen 560 $((H - 200)) $WHITE
# Back to "Баланс", shown in a lighter ink while the pointer is on it.
click_at 645 $((H - 189))
wait_until "level chosen again" pixel_is level-back-hovered 560 $((H - 200)) $INK_HOVERED
park_pointer
wait_until "level chosen again, with the pointer away" pixel_is level-back 560 $((H - 200)) $INK

# From the keyboard: Tab twice rings "Распаковать", Enter opens its page,
# Shift+Tab and Space go back to "Создать".
xdotool key Tab Tab
wait_until "focus ring shown" region_has focus-ring "3x20+17+206" "#FFFFFF" 10%
xdotool key Return
wait_until "page opened by Enter" pixel_is keyboard-page 17 216 $MINT
xdotool key shift+Tab space
wait_until "create page by Space" pixel_is keyboard-back 17 162 $MINT

# Create: the save dialog takes the path; the report shows in teal.
click_until "save dialog shown" $((W - 148)) $((H - 46)) active_is_dialog
answer_dialog save "$work/out/Photos.zelt"
wait_until "archive written" test -f "$work/out/Photos.zelt"
wait_until "report shown" region_has created "$status_area" "#007362"
# "Открыть папку" asks the file manager to show the new archive.
click_until "archive shown in the file manager" $((W - 344)) $((H - 46)) \
  grep -qx "file://$work/out/Photos.zelt" "$work/shown"

# Verify: the archive picker; its entries are read and shown as a tree,
# the folder Photos under the archive; then the job.
click_until "verify page selected" 100 270 pixel_is verify-again 17 270 $MINT
click_until "archive dialog shown" $(((W + 214) / 2)) $(((H - 117) / 2 + 54)) active_is_dialog
answer_dialog open "$work/out/Photos.zelt"
wait_until "archive chosen" pixel_is archive-chosen 275 195 $TEAL_LIGHT
wait_until "contents listed" pixel_is contents 285 240 $AMBER
click_until "verification reported" $((W - 148)) $((H - 46)) region_has verified "$status_area" "#007362"

# Extract: every row has a check box, all checked. Photos opens with its
# sign, a.txt (its third row: sub, a.txt, b.txt) loses its check, and the
# folder dialog then takes what is checked into a new folder.
click_until "extract page selected" 100 216 pixel_is extract-page 17 216 $MINT
wait_until "boxes shown" pixel_is boxes 276 243 $TEAL
click_until "folder opened" 296 238 pixel_is opened 276 333 $TEAL
click_until "box cleared" 272 328 pixel_is cleared 276 333 $WHITE
click_until "folder dialog shown" $((W - 148)) $((H - 46)) active_is_dialog
answer_dialog folder "$work/extracted/"
wait_until "archive extracted" test -d "$work/extracted/Photos_ZELT"
wait_until "extraction reported" region_has extracted "$status_area" "#007362"
cmp "$work/in/Photos/sub/c.txt" "$work/extracted/Photos_ZELT/Photos/sub/c.txt" || fail "extracted contents"
cmp "$work/in/Photos/b.txt" "$work/extracted/Photos_ZELT/Photos/b.txt" || fail "extracted b.txt"
[ ! -e "$work/extracted/Photos_ZELT/Photos/a.txt" ] || fail "the unchecked file extracted"
# Without a file manager on the bus the folder that holds the new one opens.
kill "$file_manager_pid"
wait_until "file manager gone" bash -c "! gdbus call --session --dest org.freedesktop.DBus \
  --object-path /org/freedesktop/DBus --method org.freedesktop.DBus.NameHasOwner \
  org.freedesktop.FileManager1 | grep -q true"
click_until "folder opened" $((W - 344)) $((H - 46)) grep -qx "$work/extracted" "$work/opened"

# The create page's pickers: files, then a folder.
click_until "create page selected again" 100 162 pixel_is create-again 17 162 $MINT
click_until "list cleared" $((W - 100)) 140 list_empty cleared  # "Очистить"
click_until "file dialog shown" $(((W + 214) / 2 - 82)) $(((H - 117) / 2 + 54)) active_is_dialog  # "+  Файлы"
# While the dialog is open a click on the window does nothing: the pointer
# stays where it clicked until the window draws again.
xdotool mousemove --window "$window" 100 270 click 1
answer_dialog open "$work/in/Photos/a.txt"
# Once repainted after the dialog, the window still shows the create page.
wait_until "the click behind the dialog ignored" pixel_is modal 17 162 $MINT
park_pointer
wait_until "picked file listed" pixel_is picked-file 275 195 $TEAL_LIGHT
click_until "folder dialog shown" 440 143 active_is_dialog  # "+  Папка" in the card's top bar
answer_dialog folder "$work/in/Photos/sub"
wait_until "picked folder listed" pixel_is picked-folder 278 240 $AMBER

# Names in a script that no embedded face has: their glyphs come from a
# system font once they are on screen. Two rows of different letters must
# differ where their names are painted, and neither may be blank; boxes or
# replacement characters would look alike.
click_until "list cleared" $((W - 100)) 140 list_empty cleared-again  # "Очистить"
mkdir -p "$work/names"
touch "$work/names/中文字.txt" "$work/names/一二三.txt"
"$drop" "$window" "$work/names/中文字.txt" "$work/names/一二三.txt" || fail "names dropped"
wait_until "names listed" pixel_is names 275 240 $TEAL_LIGHT
own_letters_drawn() {
  region_has names "40x20+303+183" "#182944" && region_has names "40x20+303+228" "#182944" || return 1
  convert "$shots/names.png" -crop "40x20+303+183" +repage "$work/first-name.png"
  convert "$shots/names.png" -crop "40x20+303+228" +repage "$work/second-name.png"
  local differing
  differing=$(compare -metric AE "$work/first-name.png" "$work/second-name.png" null: 2>&1 || true)
  [ "${differing%% *}" -gt 40 ]
}
wait_until "the names' own letters drawn" own_letters_drawn

# A long job: cancelled by its button, then by a close request.
head -c 64000000 /dev/urandom >"$work/big/data.bin"
click_until "list cleared" $((W - 100)) 140 list_empty cleared-for-big  # "Очистить"
"$drop" "$window" "$work/big" || fail "second drop delivered"
wait_until "big folder listed" pixel_is big-listed 278 195 $AMBER
# The toolkit's own button, light blue, stands where the action button was.
busy() { region_has "$1" "150x30+$((W - 250))+$((H - 65))" "#ACD0FB" 5%; }

click_until "save dialog shown" $((W - 148)) $((H - 46)) active_is_dialog
answer_dialog save "$work/out/big.zelt"
wait_until "cancel button shown" busy running
# The faded progress fill over its faded track.
wait_until "live progress" region_has progress "100x2+250+$((H - 98))" "#5BA39C" 6%
click_until "cancel reported" $((W - 148)) $((H - 46)) region_has cancelled "$status_area" "#B0313A"  # "Отменить"
[ ! -e "$work/out/big.zelt" ] || fail "cancelled archive left behind"

click_until "save dialog shown" $((W - 148)) $((H - 46)) active_is_dialog
answer_dialog save "$work/out/big2.zelt"
wait_until "cancel button shown again" busy running-again
wmctrl -i -c "$window"
wait_until "close refused, job cancelled" region_has close-refused "$status_area" "#B0313A"
kill -0 "$zelt_pid" || fail "window closed while busy"
[ ! -e "$work/out/big2.zelt" ] || fail "cancelled archive left behind"

# Idle now: a close request closes the window and the program ends with 0.
wmctrl -i -c "$window"
status=0
wait "$zelt_pid" || status=$?
[ "$status" = 0 ] || fail "exit status $status"
echo "real window test passed; screenshots in $shots"
