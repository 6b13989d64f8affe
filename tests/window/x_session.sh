# shellcheck shell=bash
# Sourced by the real-window tests. Gives them a scratch folder removed at
# exit, an X server of their own with a window manager, GTK settings kept
# inside the scratch folder, and the helpers `fail`, `take_case_arguments`
# and `wait_until`; with `zelt` and `shots` set, `open_zelt_window`, the
# click and size helpers and the screenshot helpers.
# Time limits are those of a release build times ZELT_TEST_TIME_SCALE,
# which the build sets higher for the sanitizers.
# Usage: start_x_session [XVFB_OPTION...]   (sets DISPLAY and `work`); the
# window manager reads OPENBOX_CONFIG where that is set.

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# For a test run once per case, with the arguments ZELT SCREENSHOT_DIR CASE:
# sets `zelt`, `shots` (made here) and `case`.
#   take_case_arguments "$@"
take_case_arguments() {
  (($# == 3)) || fail "usage: $0 ZELT SCREENSHOT_DIR CASE"
  # shellcheck disable=SC2034 # `case` is the sourcing test's
  zelt=$1 shots=$2 case=$3
  mkdir -p "$shots"
}

time_scale=${ZELT_TEST_TIME_SCALE:-1}
# Seconds of a release build's limit $1, scaled.
time_limit() { echo $(($1 * time_scale)); }

# Retries a check until it holds, for up to 30 seconds (scaled) however long
# each try takes; the limit only keeps a broken window from hanging the run.
# A check may set `mismatch` to say what it saw, for the failure message.
wait_until() {
  local what=$1 deadline
  shift
  deadline=$((SECONDS + $(time_limit 30)))
  mismatch=
  until "$@"; do
    ((SECONDS < deadline)) || fail "$what${mismatch:+: $mismatch}"
    sleep 0.1
  done
}

# The server picks a free display number itself, so parallel runs never
# collide, and writes it to descriptor 3 once it accepts clients. Its screen
# is XVFB_SCREEN, by default 1280x1024x24. It never resets: by default it
# resets as its last client leaves, and a client connecting meanwhile, as the
# window manager may while `wmctrl` asks whether it runs, is turned away.
start_x_server() {
  Xvfb -displayfd 3 -screen 0 "${XVFB_SCREEN:-1280x1024x24}" -nolisten tcp -noreset "$@" \
    3>"$work/display" 2>/dev/null &
  pids+=($!)
  wait_until "X server started" test -s "$work/display"
  DISPLAY=":$(tr -d '[:space:]' <"$work/display")"
  export DISPLAY
}

# GTK keeps its settings, recent files and caches away from the real home.
# Its file dialogs start in the current folder rather than among the recent
# files, where a typed folder cannot be chosen.
keep_gtk_inside() {
  export HOME=$work/home XDG_CACHE_HOME=$work/cache XDG_CONFIG_HOME=$work/config
  export XDG_DATA_HOME=$work/data GSETTINGS_BACKEND=keyfile NO_AT_BRIDGE=1
  mkdir -p "$HOME" "$XDG_CACHE_HOME" "$XDG_CONFIG_HOME/glib-2.0/settings" "$XDG_DATA_HOME"
  printf "[org/gtk/settings/file-chooser]\nstartup-mode='cwd'\n" \
    >"$XDG_CONFIG_HOME/glib-2.0/settings/keyfile"
}

# Whether the window manager answers; if not, what it said of itself.
window_manager_running() {
  wmctrl -m >/dev/null 2>&1 && return 0
  mismatch="openbox said: $(tail -c 300 "$work/openbox.log" 2>/dev/null)"
  return 1
}

start_x_session() {
  start_x_server "$@"
  keep_gtk_inside
  # The toolkit and system libraries keep one-time allocations to the end.
  export ASAN_OPTIONS=detect_leaks=0
  openbox ${OPENBOX_CONFIG:+--config-file "$OPENBOX_CONFIG"} >"$work/openbox.log" 2>&1 &
  pids+=($!)
  wait_until "window manager started" window_manager_running
}

# Starts ZELT in the scratch folder and sets `zelt_pid` and `window`.
# `zelt` and `shots` are the sourcing test's own arguments.
# shellcheck disable=SC2154
open_zelt_window() {
  (cd "$work" && exec "$zelt") &
  zelt_pid=$!
  pids+=("$zelt_pid")
  window=$(timeout "$(time_limit 30)" xdotool search --sync --onlyvisible --pid "$zelt_pid" 2>/dev/null | head -1)
  [ -n "$window" ] || fail "window shown"
}

# Clicks at (X, Y) of the window. The toolkit follows the pointer only
# while the window has the focus.
click_at() {
  xdotool windowactivate --sync "$window" 2>/dev/null || true
  xdotool mousemove --window "$window" "$1" "$2" click 1
}

# Clicks at (X, Y) and waits until CHECK holds with the pointer still there:
# the toolkit reads where the pointer is when it draws the frame that takes
# the press, and a pointer already moved on would take the click there.
# Then moves the pointer off the window (the test's `park_pointer`), out of
# the way of hover effects, and waits for CHECK again.
#   click_until WHAT X Y CHECK...
click_until() {
  local what=$1 x=$2 y=$3
  shift 3
  click_at "$x" "$y"
  wait_until "$what" "$@"
  park_pointer
  wait_until "$what, with the pointer away" "$@"
}

# Whether the window's size in pixels is SIZE ("WxH").
window_size_is() {
  local seen
  seen=$(xdotool getwindowgeometry "$window" | sed -n 's/^ *Geometry: //p')
  [ "$seen" = "$1" ] || { mismatch="size $seen, not $1"; return 1; }
}

# shellcheck disable=SC2154
shot() { import -window "$window" "$shots/$1.png"; }
rgb_at() {
  convert "$shots/$1.png" -format \
    "%[fx:int(255*p{$2,$3}.r+0.5)],%[fx:int(255*p{$2,$3}.g+0.5)],%[fx:int(255*p{$2,$3}.b+0.5)]" info:
}
# Takes a screenshot and tests the pixel at (x, y).
pixel_is() { pixels_are "$1" "$2 $3 $4"; }
# Takes one screenshot and tests every pixel "X Y R,G,B" in it, so that all
# of them are seen in the same frame.
pixels_are() {
  local name=$1 check x y rgb seen
  shift
  shot "$name" || return 1
  for check in "$@"; do
    read -r x y rgb <<<"$check"
    seen=$(rgb_at "$name" "$x" "$y")
    if [ "$seen" != "$rgb" ]; then
      mismatch="pixel at $x,$y of $name is $seen, not $rgb"
      return 1
    fi
  done
}
