#!/usr/bin/env bash
# The keyboard focus. In a window: another window taking the focus is reported
# on standard error at once, and so is its return. In full screen: the keyboard
# stays with the run when another window comes on top and takes the focus
# (the loss is reported and the run takes the focus back at once), so RETURN
# still reaches the program.
#
# Usage: focus_test.sh RSVP
RSVP=$1
# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh"
need_tools xlogo

# Opens another window on top and waits until it is mapped (see start_window);
# sets other (its X id) and other_pid.
other=
other_pid=
open_other_window() {
  xlogo -geometry 200x200+10+10 >/dev/null 2>&1 &
  other_pid=$!
  for _ in $(seq 100); do
    other=$(xdotool search --onlyvisible --class xlogo 2>/dev/null | head -n 1) || true
    [ -n "$other" ] && return
    sleep 0.1
  done
  fail "the other window did not appear"
}

close_other_window() {
  kill "$other_pid"
  wait "$other_pid" || true
  other_pid=
}

await_err() {
  for _ in $(seq 100); do
    grep -qxF "$1" "$work/window.err" && return
    sleep 0.1
  done
  fail "standard error never said '$1': '$(cat "$work/window.err")'"
}

start_xvfb
start_window
await_output "Hit RETURN to continue . . ." # the general instructions
xdotool key Return
open_other_window
xdotool windowfocus --sync "$other"
await_err "rsvp: the window lost the keyboard focus in block 1, at the demonstrations; keys typed elsewhere are not seen"
xdotool windowfocus --sync "$wid"
await_err "rsvp: the window has the keyboard focus again in block 1, at the demonstrations"
close_other_window
kill "$rsvp_pid"
await_exit
python3 - "$work/window.txt.session.json" <<'EOF' || fail "the session record does not list the focus changes"
import json, sys
r = json.load(open(sys.argv[1]))
changes = [(c["focus"], c["where"]) for c in r["focus_changes"]]
assert changes == [("lost", "in block 1, at the demonstrations"),
                   ("returned", "in block 1, at the demonstrations")], changes
assert r["ending"]["kind"] == "signal" and r["ending"]["detail"] == "SIGTERM", r["ending"]
EOF

start_window --fullscreen --trace "$work/trace"
await_output "Hit RETURN to continue . . ."
open_other_window
xdotool windowfocus "$other"
# The other window has taken the focus, and the run has taken it back.
await_err "rsvp: the window lost the keyboard focus before block 1; keys typed elsewhere are not seen"
await_err "rsvp: the window has the keyboard focus again before block 1"
xdotool key Return
for _ in $(seq 100); do
  grep -q "getch 13" "$work/trace" && break
  sleep 0.1
done
grep -q "getch 13" "$work/trace" || fail "in full screen, RETURN did not reach the program"
close_other_window
kill "$rsvp_pid"
await_exit
echo "window focus: a focus change in a window is reported; in full screen the keyboard stays with the run"
