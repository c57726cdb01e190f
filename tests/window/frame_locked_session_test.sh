#!/usr/bin/env bash
# A whole session, frame-locked, in the real window under Xvfb (its Present
# extension has a simulated 60 Hz frame clock): the example trial list answered
# by its key script, every key typed at once with xdotool before the first
# stream. The window must lose no key: its result file must be the one of the
# free-running headless run with the same keys and time of day, all 162 lines,
# status 0. By the display's frame counts no interval is shortened and every
# late onset is flagged and summed up (how many there are depends on the
# machine's load: make bench counts them). It takes the protocol's own time,
# about 12 minutes, and runs beside the other tests.
#
# Usage: frame_locked_session_test.sh RSVP
RSVP=$1
# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh"
need_tools awk od

trials="$here/../../examples/trials.txt"
answers="$here/../../examples/answers.keys"

"$RSVP" --headless --keys "$answers" --time-of-day "$time_of_day" "$trials" "$work/headless.txt" \
  >/dev/null 2>"$work/headless.err" || fail "headless reference run failed: $(cat "$work/headless.err")"
[ "$(wc -l <"$work/headless.txt")" -eq 162 ] || fail "the headless reference run is not complete"

# The key script's bytes as X key names: RETURN, the space and the capital letters.
keys=()
for code in $(od -An -v -tu1 "$answers"); do
  case "$code" in
  13) keys+=(Return) ;;
  32) keys+=(space) ;;
  6[5-9] | [78][0-9] | 90) keys+=("$(printf '%b' "\\0$(printf '%03o' "$code")")") ;;
  *) fail "the key script holds byte $code, which this test cannot type" ;;
  esac
done

start_xvfb
start_window --frame-locked --timing-log "$work/timing.csv"
xdotool key --clearmodifiers --delay 10 "${keys[@]}"
await_exit_within 1500
[ "$exit_status" -eq 0 ] || fail "exit status $exit_status: $(tail -n 3 "$work/window.err")"
cmp -s "$work/window.txt" "$work/headless.txt" ||
  fail "the frame-locked window's result lines differ from the free-running headless run's"

# Misses depend on the machine's load (make bench counts them on an idle
# machine); the test checks what the program controls.
counts=$(check_frames "$work/timing.csv" 0 misses-allowed) ||
  fail "frames not as scheduled: $counts"
read -r rows misses <<<"$counts"
grep -q ", $misses frames missed of [0-9]* onsets$" "$work/window.err" ||
  fail "no summary of the $misses misses: $(cat "$work/window.err")"
echo "frame-locked whole session: ${#keys[@]} keys, 162 result lines as headless, $rows intervals, $misses missed ($(cut -d' ' -f1 /proc/loadavg) load on $(nproc) processors)"
