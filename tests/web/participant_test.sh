#!/usr/bin/env bash
# The participant's path from a Prolific-style link of rsvp serve, case by
# case (tests/web/participant_test.js has the table): the experimenter's
# fields never shown, a phone screened out with the study's screened-out
# link, a second tab of the link running nothing, withdrawing before Start,
# Start disabled once pressed, a line 1 over the id's one session refused
# and its run stopped at once, a tab hidden at the start ending without a
# completion code, "@" an answer online (the lines as the native program's
# with --no-experimenter-keys), a zoom mid-session refitting the canvas,
# leaving full screen pausing at the next key wait, and withdrawing
# mid-session, and a tab hidden (and frozen) mid-stream with a zoom later in
# the block.
# Then the server is stopped and rsvp export must list exactly the sessions
# the rows opened, each under its Prolific id, in its state; the hidden
# stream's trial must be marked in its exported record (hidden, a frame
# missed; with the page's layout changes: the tab hidden and shown, the
# zoom), in export.csv's trials_affected and in rsvp report's trials table.
#
# Usage: participant_test.sh SOURCE_DIR RSVP
SOURCE_DIR=$1
RSVP=$2
# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh"
need_browser

write_keys 40 @
tail -c +41 "$examples/answers.keys" >>"$work/keys"
head -c 41 "$work/keys" >"$work/keys-41"
"$RSVP" --headless --quiet --no-experimenter-keys --keys "$work/keys-41" --time-of-day 86400 \
  "$examples/trials.txt" "$work/native-no-keys.txt" 2>"$work/native.err" || true
[ -s "$work/native-no-keys.txt" ] || fail "the native run wrote no lines: $(cat "$work/native.err")"

mkdir -p "$work/study"
cp "$examples/trials.txt" "$work/study/"
token="participant-test-token-0123456789"
cat >"$work/study/study.toml" <<TOML
name = "The participant's path"
token = "$token"
participant_code = "required"
lists = ["trials.txt"]
[texts]
consent = "The test's consent."
closing = "Thank you."
[recruitment]
platform = "prolific"
completion_code = "C0DE42"
screened_out_url = "https://example.org/screened-out"
[server]
web = "$web"
TOML

# The row "hidden-stream" (when it ran): its session's first trial (block
# -2, position 0) marked hidden, focus lost and with a frame missed in the
# exported record (a display of it held over by at least the 2 s the tab was
# frozen beyond the trial's longest display, 1 s), which lists the page's
# changes (hidden, visible, the zoom to 533 x 400 CSS pixels at 1.5 device
# pixels each), counted in export.csv, and marked in rsvp report's trials
# table, where no other trial is hidden.
hidden_stream_marked() {
  local file
  file=$(awk -F, '$3 == "hidden-stream" {print $1}' "$work/export/export.csv")
  if [ -z "$file" ]; then
    [ -n "${RSVP_TEST_ROWS:-}" ]  # the row was not among those asked for
    return
  fi
  "$RSVP" report "$work/export/$file" -o "$work/report" >"$work/report.out" 2>&1 ||
    fail "rsvp report failed: $(cat "$work/report.out")"
  python3 - "$work/export/$file.session.json" "$work/export/export.csv" \
    "$work/report/trials.csv" <<'PY'
import csv, json, sys
record = json.load(open(sys.argv[1]))
affected = record["timing"]["trials_affected"]
first = [t for t in affected if (t["block"], t["trial"]) == (-2, 0)]
assert first and first[0]["hidden"] and first[0]["focus_lost"], affected
assert first[0]["frames_missed"] >= 1, affected
timing = record["timing"]
assert timing["frames_missed"] >= 1 and timing["largest_overshoot_us"] >= 2e6, timing
changes = record["layout_changes"]
whats = [c["what"] for c in changes]
assert whats[0] == "start" and "hidden" in whats and "visible" in whats, whats
assert whats.index("hidden") < whats.index("visible"), whats
zoom = [c for c in changes if c["what"] == "resize"]
assert zoom and zoom[-1]["css_width"] == 533 and zoom[-1]["device_pixel_ratio"] == 1.5, zoom
assert all(c["where"] and c["utc"].endswith("Z") and "." in c["utc"] for c in changes), changes
row = next(r for r in csv.DictReader(open(sys.argv[2])) if r["participant"] == "hidden-stream")
assert int(row["trials_affected"]) == len(affected) >= 1, (row, affected)
trials = list(csv.DictReader(open(sys.argv[3])))
hidden = [(t["block"], t["position"]) for t in trials if t["hidden"] == "true"]
assert ("-2", "0") in hidden, hidden
missed = {(t["block"], t["position"]): int(t["frames_missed"]) for t in trials}
assert missed[("-2", "0")] >= 1, missed
assert len(hidden) == sum(1 for t in affected if t["hidden"]), (hidden, affected)
assert all(t["hidden"] in ("true", "false") for t in trials), "a trial's hidden is empty"
PY
}

db=()
database=SQLite
if [ -n "${RSVP_TEST_DB:-}" ]; then
  db=(--db "$RSVP_TEST_DB")
  database=PostgreSQL
fi
start_serve "$work/study/study.toml" "${db[@]}"
root=$site
RSVP_STUDY_TOKEN=$token node "$here/participant_test.js" "$root" "$work/keys" \
  "$work/native-no-keys.txt" "$work/shots" | tee "$work/node.out" || fail "the participant's path failed"

stop_serve
"$RSVP" export "$work/study/study.toml" -o "$work/export" "${db[@]}" >"$work/export.out" ||
  fail "rsvp export failed"
python3 - "$work/shots/sessions.json" "$work/export/export.csv" <<'PY' ||
import csv, json, sys
wanted = {}
for pid, states in json.load(open(sys.argv[1])).items():
    if states:
        wanted[pid] = sorted(states if isinstance(states, list) else [states])
got = {}
for row in csv.DictReader(open(sys.argv[2])):
    got.setdefault(row["participant"], []).append(row["state"])
got = {pid: sorted(states) for pid, states in got.items()}
assert got == wanted, f"export.csv has {got}, the rows opened {wanted}"
PY
  fail "the sessions exported are not those the rows opened"
hidden_stream_marked || fail "the trial whose tab was hidden is not marked as such"
if [ -n "${RSVP_SCREENSHOTS:-}" ]; then cp "$work"/shots/*.png "$RSVP_SCREENSHOTS"/; fi
echo "PASS: $(grep -c '^ok: ' "$work/node.out") rows of the participant's path on $database; export.csv as they opened"
