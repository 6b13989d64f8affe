#!/usr/bin/env bash
# With an X server but no OpenGL the window cannot be created: a message
# box captioned "ZELT" says why, and once it is dismissed the program ends
# with status 0. Usage: message_box_test.sh ZELT SCREENSHOT_DIR
set -euo pipefail

zelt=$1
shots=$2
mkdir -p "$shots"
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
source "$(dirname "$0")/x_server.sh"
start_x_server "$work" -extension GLX
export HOME=$work XDG_CACHE_HOME=$work/cache XDG_CONFIG_HOME=$work/config
export XDG_DATA_HOME=$work/data GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1
export ASAN_OPTIONS=detect_leaks=0  # the toolkit's one-time allocations

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

openbox >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 300); do wmctrl -m >/dev/null 2>&1 && break; sleep 0.1; done

"$zelt" &
zelt_pid=$!
pids+=("$zelt_pid")
box=$(timeout 30 xdotool search --sync --onlyvisible --name '^ZELT$' 2>/dev/null | head -1)
[ -n "$box" ] || fail "message box shown"
xdotool windowactivate --sync "$box"
import -window "$box" "$shots/message-box.png"
sleep 0.3  # let GTK settle its focus before the key arrives
xdotool key Return
status=0
wait "$zelt_pid" || status=$?
[ "$status" = 0 ] || fail "exit status $status"
