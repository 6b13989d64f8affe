# Sourced by the real-window tests: starts an X server of their own on a
# display number the server picks itself (so parallel runs never collide),
# sets DISPLAY, and remembers the server's pid in the caller's `pids`.
# Usage: start_x_server WORK_DIR [XVFB_OPTION...]
start_x_server() {
  local number_file=$1/display
  shift
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp "$@" 3>"$number_file" 2>/dev/null &
  pids+=($!)
  for _ in $(seq 300); do
    if [ -s "$number_file" ]; then
      export DISPLAY=":$(tr -d '[:space:]' <"$number_file")"
      return 0
    fi
    sleep 0.1
  done
  echo "FAIL: X server started" >&2
  exit 1
}
