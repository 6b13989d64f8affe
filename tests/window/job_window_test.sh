#!/usr/bin/env bash
# The window's job mode as a file manager's menu starts it: the job runs at
# once with no dialog, its outcome stays on the screen until the window is
# closed, and the exit status is the job's.
# Usage: job_window_test.sh ZELT SCREENSHOT_DIR
set -euo pipefail

zelt=$1
shots=$2
mkdir -p "$shots"
source "$(dirname "$0")/x_session.sh"
start_x_session

mkdir -p "$work/Фото/лето"
printf 'море\n' >"$work/Фото/лето/море.txt"
printf 'x\n' >"$work/заметка.txt"

# job_window NAME ARGS...: runs the job's window, waits for `done_when` (a
# command) to hold, takes a screenshot, closes the window and sets `status`.
job_window() {
  local name=$1
  shift
  (cd "$work" && exec "$zelt" --job "$@") &
  zelt_pid=$!
  pids+=("$zelt_pid")
  window=$(timeout 30 xdotool search --sync --onlyvisible --pid "$zelt_pid" 2>/dev/null | head -1)
  [ -n "$window" ] || fail "$name: window shown"
  wait_until "$name: job done" "${done_when[@]}"
  shot "job-$name"
  kill -0 "$zelt_pid" 2>/dev/null || fail "$name: the window stays open with the outcome"
  wmctrl -i -c "$window"
  status=0
  wait "$zelt_pid" || status=$?
}

# Whether the region (WxH+X+Y) of a new screenshot holds the colour.
region_has() {
  shot "$1"
  local share
  share=$(convert "$shots/$1.png" -crop "$2" +repage -fuzz 25% -fill magenta -opaque "$3" \
    -fuzz 0 -fill black +opaque magenta -format "%[fx:mean]" info:)
  [ "$share" != 0 ]
}
# Where an error is written, in the window's first size of 976 x 700.
status_area="698x50+246+559"
# Several items: the archive is named after their folder, the scratch folder.
archive="$work/$(basename "$work").zelt"
done_when=(test -s "$archive")
job_window pack pack Фото заметка.txt
[ "$status" = 0 ] || fail "pack: exit status $status"
done_when=(test -s "$work/Фото.zelt")
job_window pack-one pack Фото
[ "$status" = 0 ] || fail "pack of one folder: exit status $status"

done_when=(test -d "$work/Фото_ZELT")
job_window extract extract Фото.zelt
[ "$status" = 0 ] || fail "extract: exit status $status"
diff -r "$work/Фото" "$work/Фото_ZELT/Фото" >/dev/null || fail "extract: tree differs"

# A failed job: the window shows why and the program ends with 1.
done_when=(region_has test-failed "$status_area" "#B0313A")
job_window test-failed test нет.zelt
[ "$status" = 1 ] || fail "failed test: exit status $status"
echo "job window test passed; screenshots in $shots"
