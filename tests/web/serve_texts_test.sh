#!/usr/bin/env bash
# A study that offers a German and a Czech texts file, opened in headless
# Chromium from a participant link with ?lang=cs: the page runs the session
# with the Czech file, its canvas at every key wait the native program's
# snapshot of the same keys with --texts cs.toml (the composed letters of
# the graphics screens among them), its result file the native one's, its
# closing text the Czech file's [page] closing over the study's, and its
# session record names the Czech file's language and digest. A second
# session from a link with ?lang=de shows the German file's page texts, as
# the Czech one shows the Czech: the device check's, the buttons, the
# consent and the end of a session that did not complete. "@" in the first
# practice block ends each.
#
# Usage: serve_texts_test.sh SOURCE_DIR RSVP
SOURCE_DIR=$1
RSVP=$2
# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh"
need_browser

texts="$SOURCE_DIR/tests/experiment/texts"
write_keys 40 @

mkdir -p "$work/snapshots" "$work/study"
"$RSVP" --headless --quiet --keys "$work/keys" --time-of-day 86400 --snapshots "$work/snapshots" \
  --texts "$texts/cs.toml" "$examples/trials.txt" "$work/native.txt" 2>"$work/native.err" || true
cp "$examples/trials.txt" "$texts/de.toml" "$texts/cs.toml" "$work/study/"
token="web-test-token-0123456789"
cat >"$work/study/study.toml" <<TOML
name = "The page in the participant's language"
token = "$token"
lists = ["trials.txt"]
[texts]
closing = "Děkujeme."
files = { de = "de.toml", cs = "cs.toml" }
# "@" ends the session here, as at the lab: the tests end it early so.
[page]
experimenter_keys = true
[server]
web = "$web"
TOML

start_serve "$work/study/study.toml"
link=$site
# The page's own texts (the device check's, the buttons, the consent, the
# end of a session that did not complete) are the chosen file's [page] texts.
page_texts_are() {
  local out=$1 file=$2
  python3 - "$out" "$file" <<'PY' || fail "the page's own texts are not those of $file"
import re, sys, tomllib
out, file = sys.argv[1:]
page = tomllib.load(open(file, "rb"))["page"]
shown = dict(line.split(": ", 1) for line in open(f"{out}/page-texts.txt").read().splitlines())
wanted = {"keyboard": page["keyboard"], "lang": tomllib.load(open(file, "rb"))["language"],
          "start": page["start"], "withdraw": page["withdraw"], "consent": page["consent"],
          "resume": page["resume"]}
assert shown == wanted, (shown, wanted)
step, message = open(f"{out}/message.txt").read().splitlines()
ended = re.escape(page["experimenter_ended"]).replace(re.escape("{reason}"), ".+")
assert step == "ended" and re.fullmatch(ended, message), (step, message)
PY
}

# The Czech session's canvas is held to the native snapshots; the German
# one shows its page's texts.
for language in cs de; do
  snapshots="$work/snapshots"
  [ "$language" = cs ] || snapshots=-
  node "$here/browser_session.js" \
    "${link}index.html?study=$token&code=web-$language&lang=$language&time_of_day=86400" \
    "$work/keys" "$snapshots" "$work/page-$language" || fail "the page's $language session failed"
  page_texts_are "$work/page-$language" "$texts/$language.toml"
done
same_results_as_native "$work/native.txt" "$work/page-cs"
# Ended by "@", the page shows what happened, not the closing text; the one
# it holds for a complete session's end is the Czech file's.
[ "$(cat "$work/page-cs/closing-given.txt")" = "Děkujeme. Vaše výsledky byly odeslány." ] ||
  fail "the page holds the closing: $(cat "$work/page-cs/closing-given.txt"), not the Czech file's"
python3 - "$work/page-cs/results.txt.session.json" "$texts/cs.toml" <<'PY' ||
import hashlib, json, sys
record = json.load(open(sys.argv[1]))
digest = hashlib.sha256(open(sys.argv[2], "rb").read()).hexdigest()
assert record["texts"]["language"] == "cs", record.get("texts")
assert record["texts"]["sha256"] == digest, (record["texts"], digest)
PY
  fail "the page's record does not name the Czech texts file"
echo "PASS: the page ran the Czech texts file of ?lang=cs, every key wait as the native snapshot, and showed the Czech and German page texts"
