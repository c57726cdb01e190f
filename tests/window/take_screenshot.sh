#!/usr/bin/env bash
# Makes the README's picture of a trial from the real window under Xvfb, at
# scale 1: the fixation cross, a green and a red letter of the stream, and the
# response prompt, as four captures of the window in a 2 x 2 montage.
#
# Usage: take_screenshot.sh RSVP OUT.png   (e.g. build/rsvp docs/trial.png)
RSVP=$1
out=$2
# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh"
need_tools xwd montage

# Whether capture $1 shows colour $2 (hex RGB) anywhere.
shows() { convert "$1" -format %c histogram:info:- | grep -qi "#$2"; }

start_xvfb
start_window --scale 1
xdotool key Return Return # general instructions, then the demonstration announcement
for i in $(seq -w 250); do # the first demonstration stream, every 20 ms or so
  xwd -id "$wid" -silent >"$work/c$i.xwd"
  sleep 0.02
done
for f in "$work"/c*.xwd; do convert "$f" "${f%.xwd}.png"; done

cross='' green='' red=''
for f in "$work"/c*.png; do
  if [ -z "$cross$green$red" ] && shows "$f" AAAAAA; then cross=$f; fi
  if [ -z "$green" ] && shows "$f" 00AA00; then green=$f; fi
  if [ -z "$red" ] && shows "$f" AA0000; then red=$f; fi
done
if [ -z "$cross" ] || [ -z "$green" ] || [ -z "$red" ]; then
  fail "the stream was not caught: cross '$cross' green '$green' red '$red'"
fi
for _ in $(seq 100); do # the prompt, 1 s after the stream
  import -window "$wid" "$work/prompt.png"
  shows "$work/prompt.png" AAAAAA && break
  sleep 0.1
done
montage "$cross" "$green" "$red" "$work/prompt.png" -tile 2x2 -geometry +4+4 -background '#555555' \
  -strip "$out"
echo "wrote $out"
