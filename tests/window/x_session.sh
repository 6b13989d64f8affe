# shellcheck shell=bash
# Sourced by the real-window tests. Gives them a scratch folder removed at
# exit, an X server of their own with a window manager, GTK settings kept
# inside the scratch folder, and the helpers `fail` and `wait_until`; with
# `zelt` and `shots` set, `open_zelt_window` and the screenshot helpers.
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

# Retries a check for up to 30 seconds; the limit only keeps a broken
# window from hanging the run.
wait_until() {
  local what=$1
  shift
  for _ in $(seq 600); do
    if "$@"; then return 0; fi
    sleep 0.1
  done
  fail "$what"
}

# The server picks a free display number itself, so parallel runs never
# collide, and writes it to descriptor 3 once it accepts clients. Its screen
# is XVFB_SCREEN, by default 1280x1024x24.
start_x_server() {
  Xvfb -displayfd 3 -screen 0 "${XVFB_SCREEN:-1280x1024x24}" -nolisten tcp "$@" 3>"$work/display" 2>/dev/null &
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

start_x_session() {
  start_x_server "$@"
  keep_gtk_inside
  # The toolkit and system libraries keep one-time allocations to the end.
  export ASAN_OPTIONS=detect_leaks=0
  openbox ${OPENBOX_CONFIG:+--config-file "$OPENBOX_CONFIG"} >/dev/null 2>&1 &
  pids+=($!)
  wait_until "window manager started" bash -c "wmctrl -m >/dev/null 2>&1"
}

# Starts ZELT in the scratch folder and sets `zelt_pid` and `window`.
# `zelt` and `shots` are the sourcing test's own arguments.
# shellcheck disable=SC2154
open_zelt_window() {
  (cd "$work" && exec "$zelt") &
  zelt_pid=$!
  pids+=("$zelt_pid")
  window=$(timeout 30 xdotool search --sync --onlyvisible --pid "$zelt_pid" 2>/dev/null | head -1)
  [ -n "$window" ] || fail "window shown"
}

# shellcheck disable=SC2154
shot() { import -window "$window" "$shots/$1.png"; }
rgb_at() {
  convert "$shots/$1.png" -format \
    "%[fx:int(255*p{$2,$3}.r+0.5)],%[fx:int(255*p{$2,$3}.g+0.5)],%[fx:int(255*p{$2,$3}.b+0.5)]" info:
}
# Takes a screenshot and tests the pixel at (x, y).
pixel_is() { shot "$1" && [ "$(rgb_at "$1" "$2" "$3")" = "$4" ]; }
