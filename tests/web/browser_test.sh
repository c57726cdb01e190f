#!/usr/bin/env bash
# The web edition in headless Chromium against the native program, with the
# same key script and time of day: the keys typed as real key events, one at
# each key wait, where the canvas must equal the native headless snapshot of
# that wait pixel for pixel; then the result file byte for byte (and the
# writes IndexedDB kept of it), the exit status and the ending's line. By the page's frame counts in the timing log
# no interval is shortened and every late onset is flagged. Cases:
#   abort    "@" in the first practice block
#   stall    the same, with the page held 150 ms before its tenth onset: that
#            onset is a miss, flagged and counted, and the lines are the same
#   session  the whole example session (the protocol's 12 minutes)
#   marker   abort's keys with the photodiode marker over the canvas's corner
#            (?marker=br,40,inside): at every frame of the page its square is
#            white exactly when a letter is shown (the native reference runs
#            with --marker br too)
#   marker_beside  the same with ?marker=br, which the page draws beside the
#            canvas in the viewport's corner (800 x 600 leaves room): its
#            square judged at every frame, the canvas's corner black under
#            every letter, and the session record saying where it was
#   reload   the keys of abort but the "@", and the page reloaded while it
#            waits for that key: its start panel must offer the session kept
#            in IndexedDB, and the lines kept must be the native program's
#            for the same keys (it ends there, the key script used up): a
#            reload loses only the trial in progress
#
# Usage: browser_test.sh SOURCE_DIR RSVP CASE
SOURCE_DIR=$1
RSVP=$2
case=$3
# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh"
need_browser

query="time_of_day=86400"
case "$case" in
abort | stall | marker | marker_beside)
  write_keys 40 @
  [ "$case" = stall ] && export RSVP_TEST_STALL=10:150
  [ "$case" = marker ] && query="$query&marker=br,40,inside"
  [ "$case" = marker_beside ] && query="$query&marker=br"
  ;;
session) write_keys all ;;
reload) write_keys 40 ;;
*) fail "no case $case" ;;
esac

mkdir -p "$work/snapshots"
status_native=0
native_marker=()
case "$case" in marker*) native_marker=(--marker br) ;; esac
"$RSVP" --headless --quiet --keys "$work/keys" --time-of-day 86400 --snapshots "$work/snapshots" \
  "${native_marker[@]}" "$examples/trials.txt" "$work/native.txt" 2>"$work/native.err" ||
  status_native=$?
start_server
if [ "$case" = reload ]; then
  node "$here/browser_session.js" "$url?$query" "$work/keys" "$work/snapshots" "$work/page" reload ||
    fail "the page's reload failed"
  if [ "$status_native" -eq 0 ] || [ ! -s "$work/native.txt" ]; then
    fail "the native run did not end at the used-up key script with lines written"
  fi
  cmp "$work/native.txt" "$work/page/kept-after-reload.txt" ||
    fail "after the reload the page offered other lines than the native program wrote"
  [ "$(head -n 1 "$work/page/kept-label.txt")" = results.txt ] ||
    fail "the kept session is not offered as results.txt: $(cat "$work/page/kept-label.txt")"
  echo "PASS: reload: the $(wc -l <"$work/native.txt") lines written before the reload offered after it, as the native program's"
  exit 0
fi
mode=()
[ "$case" = marker ] && mode=(marker)
[ "$case" = marker_beside ] && mode=(marker-beside)
node "$here/browser_session.js" "$url?$query" "$work/keys" "$work/snapshots" "$work/page" "${mode[@]}" ||
  fail "the page's session failed"
if [ -n "${mode[*]}" ]; then
  read -r frames letters <"$work/page/marker.txt"
  [ "$letters" -gt 0 ] || fail "no frame of the page showed a letter ($frames judged)"
  echo "$case: $frames frames judged, $letters with a letter and the white square, every one agreeing"
  place=$(python3 -c 'import json, sys
d = json.load(open(sys.argv[1]))["display"]
print(d["marker"], d["marker_x_px"], d["marker_y_px"], d["marker_side_px"])' "$work/page/results.txt.session.json")
  expected="inside 600 440 40"
  [ "$case" = marker ] || expected="outside 760 560 40"
  [ "$place" = "$expected" ] || fail "the record's marker is '$place', expected '$expected'"
fi

same_results_as_native "$work/native.txt" "$work/page"
cmp "$work/page/results.txt" "$work/page/kept-in-indexeddb.txt" ||
  fail "IndexedDB did not keep every write of the result file"
[ "$(cat "$work/page/status")" -eq "$status_native" ] ||
  fail "the page ended with status $(cat "$work/page/status"), the native program with $status_native"
# The ending's line (a complete run says nothing of its ending).
last=$(grep -v '^rsvp: display \|^rsvp: timing: ' "$work/native.err" | tail -n 1 || true)
if [ -n "$last" ]; then
  grep -qxF "$last" "$work/page/stderr.txt" || fail "the page did not say: $last"
fi
counts=$(check_frames "$work/page/results.txt.timing.csv" 0 misses-allowed) ||
  fail "frames not as scheduled: $counts"
read -r rows misses <<<"$counts"
grep -q ", $misses frames missed of [0-9]* onsets$" "$work/page/stderr.txt" ||
  fail "no summary of the $misses misses: $(cat "$work/page/stderr.txt")"
if [ "$case" = stall ]; then
  late=$(awk -F, 'NR > 1 && $11 != "" && ++n == 10 { print $15 }' "$work/page/results.txt.timing.csv")
  [ "${late:-0}" -gt 0 ] || fail "the onset after the stall was not flagged late"
fi
snapshots=$(find "$work/snapshots" -name '*.png' | wc -l)
again=$(grep -c "measuring again$" "$work/page/stderr.txt" || true)
echo "PASS: $case: $snapshots canvases as the native snapshots, $(wc -l <"$work/native.txt") lines alike, $rows intervals, $misses missed; the refresh measured again $again times"
