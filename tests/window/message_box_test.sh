#!/usr/bin/env bash
# When the window cannot draw, a message box captioned "ZELT" says why, and
# once it is dismissed the program ends with status 1, never an abort.
# CASE "no-opengl": an X server without OpenGL; "opengl-2.1": OpenGL below
# the 3.0 the renderer needs.
# Usage: message_box_test.sh ZELT SCREENSHOT_DIR CASE
set -euo pipefail

source "$(dirname "$0")/x_session.sh"
take_case_arguments "$@"
case $case in
  no-opengl) start_x_session -extension GLX ;;
  opengl-2.1)
    start_x_session
    export MESA_GL_VERSION_OVERRIDE=2.1
    ;;
  *) fail "unknown case $case" ;;
esac

"$zelt" &
zelt_pid=$!
pids+=("$zelt_pid")
box=$(timeout "$(time_limit 30)" xdotool search --sync --onlyvisible --name '^ZELT$' 2>/dev/null | head -1)
[ -n "$box" ] || fail "message box shown"
xdotool windowactivate --sync "$box"
import -window "$box" "$shots/message-box-$case.png"
# The box is the only window shown: the main window never appears.
[ "$(xdotool search --onlyvisible --pid "$zelt_pid" 2>/dev/null | wc -l)" = 1 ] ||
  fail "only the message box shown"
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
[ "$status" = 1 ] || fail "exit status $status"
