#!/usr/bin/env bash
# The participant's window under Xvfb: general instructions, the demonstration
# announcement, two demonstration trials, the second instruction screen, three
# trials with typed answers (extended, Alt, editing and held keys among them;
# an extended key is one key that gives "*", so F6 and the arrows neither end
# the run nor type a letter), then "@" ends the run with its line on standard
# error. At every key wait the window must show, pixel for pixel and scaled by
# its factor, what the headless backend shows at the same wait; the result
# file must hold the three trials' lines.
#
# Usage: session_test.sh RSVP
RSVP=$1
# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh"
need_tools

steps=(
  'key:Return|\r'    # general instructions
  'key:Return|\r'    # "You will now be given two example trials."
  'D|D' 'g|g' 'key:Return|\r' # first demonstration trial's answer
  'key:Return|\r'    # "Hit RETURN to continue:"
  'key:Tab|\t' 'key:KP_Enter|\r'
  'key:Return|\r'
  'key:Return|\r'    # the second instruction screen
  'key:F1|\0;' 'hold:k|k' 'key:Return|\r' # first trial: <* K *>, a held key counts once
  'hold:Return|\r'   # "Hit RETURN to begin next trial:"
  'key:BackSpace|\b' 'r|r' 's|s' 't|t' # second trial: <* R S>, four keys end it
  'key:Return|\r'
  'key:F6|\0@' 'key:alt+b|\0\x30' 'x|x' 'key:Return|\r' # third trial: <* * X>; F6 is no "@"
  'key:Return|\r'
  'key:Up|\0H' 'key:Left|\0K' '@|@' # fourth trial: "@" ends the run
)

run_headless "${steps[@]}"
start_xvfb
start_window
scale=$(window_scale)
[ "$scale" -eq 2 ] || fail "on a 1280x1024 screen the factor is 2, not $scale"

type_at_screens "$scale" "${steps[@]}"

await_exit
[ "$exit_status" -eq 1 ] || fail "exit status $exit_status after \"@\", expected 1"
expected_err='rsvp: the run was ended by the experimenter'"'"'s key "@" in block 1, trial 4 of 14'
# The first line is the display's refresh report.
grep -q "^rsvp: display [0-9.]* Hz, measured over [0-9]* frames; free-running: onsets are not locked to frames$" \
  <(head -n 1 "$work/window.err") || fail "no refresh report: $(head -n 1 "$work/window.err")"
[ "$(tail -n +2 "$work/window.err")" = "$expected_err" ] ||
  fail "standard error is '$(cat "$work/window.err")', expected the refresh report and '$expected_err'"
grep -q "Hit RETURN to continue . . ." "$work/window.out" || fail "the text screen's text is not on standard output"
[ "$(wc -l <"$work/window.txt")" -eq 3 ] || fail "$(wc -l <"$work/window.txt") result lines, expected 3"
check_result_line 1 '<* K *>'
check_result_line 2 '<* R S>'
check_result_line 3 '<* * X>'
echo "window session: $((wait_number - 1)) key waits matched the headless screens; result file and status as expected"
