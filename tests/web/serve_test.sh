#!/usr/bin/env bash
# A participant link of rsvp serve, end to end: the page opened from the link
# in headless Chromium runs the study's list with the key script typed as real
# key events (the canvas at every wait as the native snapshot), sends its
# lines and records, and shows the closing text once the server has them all;
# the server is stopped, and rsvp export writes the session's result file
# byte for byte as the native program's for the same keys and time of day,
# with the session's state and the record's ending. The database is SQLite
# beside the study, or RSVP_TEST_DB when set (with_postgres sets it). Cases:
#   abort    "@" in the first practice block, the study allowing the
#            experimenter's keys: the page must say the session was ended by
#            that key and show no closing text; before it, a link with another
#            token, which the page must refuse, saying why
#   session  the whole example session (the protocol's 12 minutes) from a
#            Prolific-style link (PROLIFIC_PID, STUDY_ID, SESSION_ID; the
#            study's [recruitment] names Prolific): the participant id is the
#            session's code in the record and export.csv (STUDY_ID and
#            SESSION_ID each in a column of their own), the closing page
#            offers Prolific's completion URL with the study's code and
#            nothing of the lab's (its text and its screenshot's pixels
#            only the closing text and the link, not even the study's name:
#            closed.png, copied to RSVP_SCREENSHOTS when set), the record
#            says the memory was not locked, and the console has no advice
#            on real-time priority
#
# Usage: serve_test.sh SOURCE_DIR RSVP CASE
SOURCE_DIR=$1
RSVP=$2
case=$3
# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh"
need_browser

case "$case" in
abort)
  write_keys 40 @
  state=ended
  keys_allowed=true
  recruitment=
  ids="code=web-1"
  further_ids=
  ;;
session)
  write_keys all
  state=complete
  keys_allowed=false
  recruitment='[recruitment]
platform = "prolific"
completion_code = "C0DE42"'
  ids="PROLIFIC_PID=web-1&STUDY_ID=study-7&SESSION_ID=session-9"
  further_ids=",study-7,session-9"
  ;;
*) fail "no case $case" ;;
esac
db=()
database=SQLite
if [ -n "${RSVP_TEST_DB:-}" ]; then
  db=(--db "$RSVP_TEST_DB")
  database=PostgreSQL
fi

mkdir -p "$work/snapshots" "$work/study"
"$RSVP" --headless --quiet --keys "$work/keys" --time-of-day 86400 --snapshots "$work/snapshots" \
  "$examples/trials.txt" "$work/native.txt" 2>"$work/native.err" || true
cp "$examples/trials.txt" "$work/study/"
token="web-test-token-0123456789"
closing="Thank you. Your completion code is RSVP-TEST."
cat >"$work/study/study.toml" <<TOML
name = "The page end to end"
token = "$token"
lists = ["trials.txt"]
[texts]
consent = "The test's consent."
closing = "$closing"
[server]
web = "$web"
[page]
experimenter_keys = $keys_allowed
$recruitment
TOML

start_serve "$work/study/study.toml" "${db[@]}"
link=$site
if [ "$case" = abort ]; then
  # A link that is not the study's: the page says why and offers no Start.
  node "$here/browser_session.js" "${link}index.html?study=not-$token&code=web-0" \
    "$work/keys" - "$work/refused" refused || fail "the page did not answer a refused link"
  [ "$(cat "$work/refused/status.txt")" = "The session could not start: this is not a link of this study
no Start" ] || fail "a refused link showed: $(cat "$work/refused/status.txt")"
fi
node "$here/browser_session.js" "${link}index.html?study=$token&$ids&time_of_day=86400" \
  "$work/keys" "$work/snapshots" "$work/page" || fail "the page's session failed"
[ "$(cat "$work/page/lab-shown.txt")" = 0 ] || fail "the page shows the lab's fields or files at the end"
if [ "$state" = complete ]; then
  [ "$(cat "$work/page/closing.txt")" = "$closing" ] ||
    fail "the page closed with: $(cat "$work/page/closing.txt") $(cat "$work/page/message.txt")"
  [ "$(cat "$work/page/onward.txt")" = "https://app.prolific.com/submissions/complete?cc=C0DE42" ] ||
    fail "the closing page offers: $(cat "$work/page/onward.txt")"
  # The closing page, as the participant sees it: the closing text and the
  # link onward, nothing else (not the study's name, no downloads, no text
  # of the lab's, no consent) in its text or in its screenshot's pixels.
  [ "$(cat "$work/page/shown-text.txt")" = "$closing
Return to the study’s site to finish" ] ||
    fail "the closing page shows: $(cat "$work/page/shown-text.txt")"
  [ "$(cat "$work/page/stray-pixels.txt")" = 0 ] ||
    fail "$(cat "$work/page/stray-pixels.txt") pixels of the closing page lie outside its texts"
  if [ -n "${RSVP_SCREENSHOTS:-}" ]; then cp "$work/page/closed.png" "$RSVP_SCREENSHOTS/"; fi
  ! grep -q "rtprio\|setcap" "$work/page/stderr.txt" || fail "the console advises on priority"
  python3 -c 'import json, sys; d = json.load(open(sys.argv[1]))["display"]; assert d["memory_locked"] is False, d' \
    "$work/page/results.txt.session.json" || fail "the page's record says its memory was locked"
else
  [ ! -s "$work/page/closing.txt" ] || fail "an ended session showed the closing text"
  grep -q "^The session was ended by the experimenter's key" "$work/page/message.txt" ||
    fail "the ended session's page said: $(cat "$work/page/message.txt")"
fi
same_results_as_native "$work/native.txt" "$work/page"

stop_serve
"$RSVP" export "$work/study/study.toml" -o "$work/export" "${db[@]}" >"$work/export.out" ||
  fail "rsvp export failed"
cmp "$work/native.txt" "$work/export/session-0001.txt" ||
  fail "the exported result file differs from the native program's"
grep -qx "session-0001.txt,[0-9a-f]*,web-1,trials.txt,$state,$(wc -l <"$work/native.txt"),,[0-9][0-9]*$further_ids" \
  "$work/export/export.csv" || fail "not one $state session in $(cat "$work/export/export.csv")"
python3 - "$work/page/results.txt.session.json" "$work/export/session-0001.txt.session.json" \
  "$(wc -l <"$work/native.txt")" "$work/export/export.csv" <<'PY' ||
import csv, json, sys
page, exported = (json.load(open(p)) for p in sys.argv[1:3])
row = next(csv.DictReader(open(sys.argv[4])))
assert int(row["trials_affected"]) == len(page["timing"]["trials_affected"]), row
assert exported["ending"] == page["ending"], (exported["ending"], page["ending"])
assert exported["collection"]["participant"] == "web-1", exported["collection"]
assert len(exported["collection"]["lines_received_utc"]) == int(sys.argv[3])
PY
  fail "the exported record is not the page's last"
echo "PASS: $case on $database: $(wc -l <"$work/native.txt") lines stored and exported as the native program's"
