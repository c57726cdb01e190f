#!/usr/bin/env bash
# The window destroyed from outside (xdotool windowkill, which also closes the
# program's display connection, as xkill does): once while a key is awaited
# after two trials, once during a stream. Each time: the ordered ending's one
# line on standard error and nothing else (no raw Xlib messages), status 1,
# and every finished trial's line in the result file.
#
# Usage: display_lost_test.sh RSVP
RSVP=$1
# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh"
need_tools

kill_and_check() {
  xdotool windowkill "$wid"
  await_exit
  [ "$exit_status" -eq 1 ] || fail "$1: exit status $exit_status, expected 1"
  # After the display's refresh report, which the start prints.
  [ "$(grep -v '^rsvp: display ' "$work/window.err")" = "rsvp: the run was ended: the display connection was lost" ] ||
    fail "$1: standard error is '$(cat "$work/window.err")'"
  [ "$(wc -l <"$work/window.txt")" -eq "$2" ] || fail "$1: $(wc -l <"$work/window.txt") result lines, expected $2"
  rm -f "$work/window.txt"
}

# Through the demonstrations and the second instruction screen to two answered
# trials: typed ahead, the keys wait in order for their key waits.
to_third_trial() {
  xdotool key Return Return Return Return Return Return Return
  xdotool type ab
  xdotool key Return Return
  xdotool type cd
  xdotool key Return
}

start_xvfb
start_window
to_third_trial
await_result_lines 2 # the prompt after the second trial awaits RETURN
kill_and_check "at a key wait" 2

start_window
to_third_trial
xdotool key Return
await_result_lines 2
sleep 1.5 # inside the third trial's stream
kill_and_check "during a stream" 2
echo "window display lost: both ended with the ordered ending's line, status 1, the lines kept"
