#!/usr/bin/env bash
# With an X server but no OpenGL the window cannot be created: a message
# box captioned "ZELT" says why, and once it is dismissed the program ends
# with status 0. Usage: message_box_test.sh ZELT SCREENSHOT_DIR
set -euo pipefail

zelt=$1
shots=$2
mkdir -p "$shots"
source "$(dirname "$0")/x_session.sh"
start_x_session -extension GLX

"$zelt" &
zelt_pid=$!
pids+=("$zelt_pid")
box=$(timeout "$(time_limit 30)" xdotool search --sync --onlyvisible --name '^ZELT$' 2>/dev/null | head -1)
[ -n "$box" ] || fail "message box shown"
xdotool windowactivate --sync "$box"
import -window "$box" "$shots/message-box.png"
# GTK may take the focus only a moment after the box is shown, and a key
# that arrives before then is lost: press again while the program runs.
program_ended() { ! kill -0 "$zelt_pid" 2>/dev/null; }
dismiss() {
  program_ended && return 0
  xdotool windowactivate "$box" 2>/dev/null || true
  xdotool key Return 2>/dev/null || true
  sleep 0.4
  program_ended
}
wait_until "message box dismissed" dismiss
status=0
wait "$zelt_pid" || status=$?
[ "$status" = 0 ] || fail "exit status $status"
