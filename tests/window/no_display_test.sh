#!/usr/bin/env bash
# Without a usable display the program says so in one line on standard error,
# naming --headless, and ends with status 1 before any file is written.
#
# Usage: no_display_test.sh RSVP
RSVP=$1
# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh"
[ -x "$RSVP" ] || fail "no program at $RSVP"

n=900
while [ -e "/tmp/.X11-unix/X$n" ]; do n=$((n + 1)); done
status=0
env -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER DISPLAY=":$n" \
  "$RSVP" "$trials" "$work/results.txt" >"$work/out" 2>"$work/err" || status=$?

[ "$status" -eq 1 ] || fail "exit status $status, expected 1"
[ "$(wc -l <"$work/err")" -eq 1 ] || fail "standard error is not one line: $(cat "$work/err")"
grep -q '^rsvp: no usable display (.*--headless' "$work/err" || fail "message: $(cat "$work/err")"
[ ! -s "$work/out" ] || fail "standard output: $(cat "$work/out")"
[ ! -e "$work/results.txt" ] || fail "the result file was created"
echo "no display: $(cat "$work/err")"
