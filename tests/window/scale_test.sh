#!/usr/bin/env bash
# A --scale whose screen does not fit is refused before any file is touched:
# on a 1280x1024 display, --scale 3 (1920 x 1440) in a window and in full
# screen. Each time: one line with both sizes and the largest scale that fits,
# status 1, no window, an earlier result file left as it was and no backup.
#
# Usage: scale_test.sh RSVP
RSVP=$1
# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh"
need_tools

refused() {
  local status=0
  echo "an earlier participant" >"$work/window.txt"
  "$RSVP" "$@" --scale 3 "$trials" "$work/window.txt" >"$work/window.out" 2>"$work/window.err" ||
    status=$?
  [ "$status" -eq 1 ] || fail "$*: status $status, expected 1"
  [ "$(cat "$work/window.txt")" = "an earlier participant" ] || fail "$*: the result file was touched"
  [ ! -e "$work/window.txt.bak" ] || fail "$*: a backup was made"
}

start_xvfb
refused
expected="rsvp: --scale 3 makes the screen 1920 x 1440, larger than the display's usable area of 1280 x 1024; the largest scale that fits is 2"
[ "$(cat "$work/window.err")" = "$expected" ] || fail "in a window: '$(cat "$work/window.err")'"
refused --fullscreen
expected="rsvp: --scale 3 makes the screen 1920 x 1440, larger than the full-screen mode of 1280 x 1024; the largest scale that fits is 2"
[ "$(cat "$work/window.err")" = "$expected" ] || fail "in full screen: '$(cat "$work/window.err")'"
echo "window scale: --scale 3 on 1280x1024 refused in a window and in full screen, files untouched"
