# shellcheck shell=bash
# Shared by the window tests: a private Xvfb server, the program in its real
# window, keys typed with xdotool, and captures of the window compared with the
# headless backend's snapshots of the same moment.
#
# A test sources this file with RSVP set to the program and calls need_tools
# first; everything it starts is stopped on exit.

set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
trials="$here/trials.txt"
time_of_day=86400 # fixes the shuffles, so headless and window runs agree
skip=77           # CTest's SKIP_RETURN_CODE for these tests

xvfb_pid=
rsvp_pid=
wid=         # the window's X id
exit_status= # the program's, once await_exit has seen it end

stop_started() {
  if [ -n "$rsvp_pid" ]; then kill "$rsvp_pid" 2>/dev/null || true; fi
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
}
work_kind=window
# shellcheck source=../support/work.sh
. "$here/../support/work.sh"
# shellcheck source=../support/frames.sh
. "$here/../support/frames.sh"

# shellcheck disable=SC2120 # the arguments are optional
need_tools() {
  local t
  for t in Xvfb xdotool import convert compare "$@"; do
    if ! command -v "$t" >/dev/null; then
      echo "SKIPPED: $t is not installed (Debian: xvfb xdotool imagemagick)" >&2
      exit "$skip"
    fi
  done
  [ -x "$RSVP" ] || fail "no program at $RSVP"
}

# Starts Xvfb on a display number it picks itself; exports DISPLAY.
start_xvfb() {
  local fifo="$work/displayfd" n
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$fifo" 2>"$work/xvfb.log" &
  xvfb_pid=$!
  read -r -t 20 n <"$fifo" || fail "Xvfb did not start: $(tail -n 3 "$work/xvfb.log")"
  export DISPLAY=":$n"
}

# Steps of a session: one per key typed, as "action|bytes" (see type_step), where
# bytes (printf escapes) are the codes the key gives, one per key wait.
# step_action and step_bytes split a step.
step_action() { printf '%s' "${1%%|*}"; }
# shellcheck disable=SC2059 # the bytes are printf escapes
step_bytes() { printf "${1#*|}"; }

# The key script that gives the codes of the steps to the headless backend.
write_key_script() {
  local s
  for s in "$@"; do step_bytes "$s"; done >"$work/keys"
}

# The reference: the same steps headless, a snapshot at every key wait.
run_headless() {
  write_key_script "$@"
  mkdir -p "$work/snapshots"
  local status=0
  "$RSVP" --headless --keys "$work/keys" --snapshots "$work/snapshots" \
    --time-of-day "$time_of_day" "$trials" "$work/headless.txt" \
    >"$work/headless.out" 2>"$work/headless.err" || status=$?
  [ "$status" -eq 1 ] || fail "headless reference run: status $status, expected 1"
}

# Starts the program in its window (extra options in "$@") and waits until the
# window is mapped: a window that has its name but is not viewable yet cannot
# take the focus (X refuses it with BadMatch).
# shellcheck disable=SC2120 # the arguments are optional
start_window() {
  "$RSVP" --time-of-day "$time_of_day" "$@" "$trials" "$work/window.txt" \
    >"$work/window.out" 2>"$work/window.err" &
  rsvp_pid=$!
  for _ in $(seq 100); do
    wid=$(xdotool search --onlyvisible --name '^rsvp$' 2>/dev/null | head -n 1) || true
    if [ -n "$wid" ]; then
      xdotool windowfocus --sync "$wid"
      return
    fi
    kill -0 "$rsvp_pid" 2>/dev/null || fail "the program ended before its window opened: $(cat "$work/window.err")"
    sleep 0.1
  done
  fail "no window appeared"
}

# The window's factor, from its size; it must be a whole factor of 640 x 480.
window_scale() {
  local w h
  eval "$(xdotool getwindowgeometry --shell "$wid")"
  w=$WIDTH h=$HEIGHT
  if [ $((w % 640)) -ne 0 ] || [ $((w * 480 / 640)) -ne "$h" ]; then
    fail "window is ${w}x$h"
  fi
  echo $((w / 640))
}

# Types one step's key into the window: "key:NAME" a key by its X name,
# "hold:NAME" a key held down long enough to repeat, otherwise the text.
type_step() {
  local action
  action=$(step_action "$1")
  case "$action" in
  key:*) xdotool key --clearmodifiers "${action#key:}" ;;
  hold:*)
    xdotool keydown "${action#hold:}"
    sleep 1.2
    xdotool keyup "${action#hold:}"
    ;;
  *) xdotool type --clearmodifiers "$action" ;;
  esac
}

# Waits until the window shows snapshot number $1 of the headless run, scaled
# by $2; fails after a while, keeping both images.
await_screen() {
  local n expected cap ae
  n=$(printf '%04d' "$1")
  expected="$work/expected-$n.png"
  cap="$work/window-$n.png"
  [ -f "$work/snapshots/$n.png" ] || fail "the headless run has no snapshot $n"
  [ -f "$expected" ] || convert "$work/snapshots/$n.png" -sample "$(($2 * 100))%" "$expected"
  for _ in $(seq 150); do
    kill -0 "$rsvp_pid" 2>/dev/null || fail "the program ended before screen $n: $(cat "$work/window.err")"
    import -window "$wid" "$cap" 2>/dev/null || continue
    [ -z "$marker_checked" ] || judge_marker "$cap" "$2"
    [ -z "$image_at" ] || crop_image "$cap" "$2"
    ae=$(compare -metric AE "$cap" "$expected" null: 2>&1) || true
    [ "$ae" = 0 ] && return
    sleep 0.1
  done
  fail "the window never showed screen $n of the headless run ($ae pixels differ): see $cap and $expected"
}

# Where the screen's image is in a capture of a window larger than it ("X Y",
# window pixels: a full screen, or a window made larger for the marker);
# empty: the capture is the image. crop_image cuts capture $1 at scale $2 to it.
image_at=
crop_image() {
  local x y
  read -r x y <<<"$image_at"
  convert "$1" -crop "$((640 * $2))x$((480 * $2))+$x+$y" +repage "$1"
}

# With marker_checked set, every capture of the window at scale $2 is judged:
# the marker's square must be white exactly when a letter (red or green: the
# cross is grey) is in the stream's place, in the same image (else black, or,
# on a text screen over which it is drawn, whatever its characters make of the
# corner). The square is at marker_square ("X Y SIDE", window pixels); empty:
# over the screen's bottom-right corner at the 40-pixel default (--marker br
# with no room beside the image). Where marker_not_at is set ("X Y SIDE": the
# screen's own corner), it must stay black there while a letter is shown.
# Captures showing a letter are counted in $work/marker_letters.
marker_checked=
marker_square=
marker_not_at=
judge_marker() {
  local cap=$1 s=$2 letter square x=0 y=0 mx my side
  [ -z "$image_at" ] || read -r x y <<<"$image_at"
  if [ -n "$marker_square" ]; then
    read -r mx my side <<<"$marker_square"
  else
    mx=$((x + 600 * s)) my=$((y + 440 * s)) side=$((40 * s))
  fi
  letter=$(convert "$cap" -crop "$((60 * s))x$((80 * s))+$((x + 280 * s))+$((y + 200 * s))" +repage \
    -colorspace HSL -channel G -separate -format '%[fx:maxima > 0.5 ? 1 : 0]' info:)
  square=$(convert "$cap" -crop "${side}x$side+$mx+$my" +repage \
    -colorspace Gray -format '%[fx:minima == 1 ? 1 : (maxima == 0 ? 0 : 2)]' info:)
  # (A text screen may have its own characters in the corner: mixed.)
  if [ "$letter" = 1 ] && [ "$square" != 1 ] || [ "$letter" = 0 ] && [ "$square" = 1 ]; then
    fail "capture $cap: letter shown $letter, marker's square $square (1 white, 0 black, 2 mixed)"
  fi
  # Drawn beside the image, the square is never over the screen's corner too.
  if [ -n "$marker_not_at" ] && [ "$letter" = 1 ]; then
    read -r mx my side <<<"$marker_not_at"
    [ "$(convert "$cap" -crop "${side}x$side+$mx+$my" +repage -format '%[fx:maxima]' info:)" = 0 ] ||
      fail "capture $cap: the marker's square is also over the screen's corner"
  fi
  [ "$letter" = 0 ] || echo >>"$work/marker_letters"
}

# Types each step of "$@" (after the scale $1) once the window shows the
# headless run's screen of its key wait; leaves wait_number at the key waits
# matched plus one.
type_at_screens() {
  local scale=$1 s
  shift
  wait_number=1
  for s in "$@"; do
    await_screen "$wait_number" "$scale"
    type_step "$s"
    wait_number=$((wait_number + $(step_bytes "$s" | wc -c)))
  done
}

# Waits for the program to end; sets exit_status.
await_exit() {
  for _ in $(seq 100); do
    if ! kill -0 "$rsvp_pid" 2>/dev/null; then
      exit_status=0
      # shellcheck disable=SC2034 # the tests read it
      wait "$rsvp_pid" || exit_status=$?
      rsvp_pid=
      return
    fi
    sleep 0.1
  done
  fail "the program did not end"
}

# Waits until the window run has written text $1 to standard output.
await_output() {
  for _ in $(seq 100); do
    grep -qF "$1" "$work/window.out" && return
    sleep 0.1
  done
  fail "the program never wrote '$1'"
}

# The window run's moments, by its trace (a window started with
# --trace "$work/trace.txt", which it writes call by call): a stream's fixation
# cross, drawn and then erased, so two lines a stream; the prompt after a
# stream, one.
fixation_line='outtextxy 300 230 "\+"'
prompt_line='outtextxy 10 10 "Please enter the target characters'

# The lines of the window run's trace that match $1 (grep -E).
trace_count() {
  if [ -f "$work/trace.txt" ]; then
    grep -cE "$1" "$work/trace.txt" || true
  else
    echo 0
  fi
}

# Waits until stream $1 (from 1: the demonstrations count) is on: its fixation
# cross drawn, with the stream's timed waits, over three seconds, still to come.
await_stream() {
  for _ in $(seq 150); do
    [ "$(trace_count "$fixation_line")" -ge $((2 * $1 - 1)) ] && return
    kill -0 "$rsvp_pid" 2>/dev/null || fail "the program ended before stream $1: $(cat "$work/window.err")"
    sleep 0.1
  done
  fail "the window never showed stream $1"
}

# Fails ($2 the case) unless stream $1 had not ended by now: the trace shows no
# prompt after it. Checked once the program has ended (or right after keys
# were typed), it shows that what the test did came inside the stream,
# whatever the machine's speed, and not at the key wait that follows.
check_still_in_stream() {
  [ "$(trace_count "$prompt_line")" -lt "$1" ] ||
    fail "$2: stream $1 had ended already (a slow machine?): the test would check another case"
}

# Waits until the result file of the window run has $1 lines.
await_result_lines() {
  for _ in $(seq 300); do
    [ -f "$work/window.txt" ] && [ "$(wc -l <"$work/window.txt")" -ge "$1" ] && return
    sleep 0.1
  done
  fail "the result file never reached $1 lines"
}

# The letters of line index $1 of the first practice block, as the result
# line writes them: "<a b c d e f g>".
list_letters() {
  sed -n "$(($1 + 3))p" "$trials" | awk '{ printf "<%s %s %s %s %s %s %s>", $2, $3, $4, $5, $6, $7, $8 }'
}

# Checks result line $1 (from 1) of the window run: a practice-block line at
# position $1 - 1, with the letters of its list line, response $2, serial
# number $1 - 1, letter duration 160, and the same as the headless run's.
check_result_line() {
  local line position itrial
  line=$(sed -n "${1}p" "$work/window.txt")
  position=$(($1 - 1))
  [ "$line" = "$(sed -n "${1}p" "$work/headless.txt")" ] ||
    fail "result line $1 differs: window '$line', headless '$(sed -n "${1}p" "$work/headless.txt")'"
  itrial=$(echo "$line" | awk '{ print $3 }')
  case "$line" in
  "-2 $position $itrial C 2 $(list_letters "$itrial") $2[$position] "*" 160") ;;
  *) fail "result line $1 is '$line'" ;;
  esac
}

# A type-ahead session runs its streams back to back: wait up to $1 seconds.
await_exit_within() {
  for _ in $(seq "$1"); do
    kill -0 "$rsvp_pid" 2>/dev/null || break
    sleep 1
  done
  await_exit
}
