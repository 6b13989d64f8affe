#!/usr/bin/env bash
# Without any display the window cannot be created: the program says why on
# standard error (no message box can be shown either) and ends with status 1.
# Usage: no_display_test.sh ZELT
set -euo pipefail
errors=$(mktemp)
trap 'rm -f "$errors"' EXIT
status=0
env -u DISPLAY -u WAYLAND_DISPLAY "$1" 2>"$errors" || status=$?
[ "$status" = 1 ] || { echo "FAIL: exit status $status" >&2; exit 1; }
[ -s "$errors" ] || { echo "FAIL: nothing on standard error" >&2; exit 1; }
grep -qi display "$errors" || { echo "FAIL: unexpected message: $(cat "$errors")" >&2; exit 1; }
