#!/usr/bin/env bash
# The web build's run under Node with a German and a Czech texts file, against
# the native program's with the same file: the result file and transcript
# byte for byte, the record's texts (but its path) the same, and the
# snapshots, the composed letters of the graphics screens among them, pixel
# for pixel. A file with problems is refused by both with the same lines.
#
# Usage: node_texts_test.sh SOURCE_DIR RSVP
SOURCE_DIR=$1
RSVP=$2
# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh"
need_web_build

texts_of() {
  node -e '
    const r = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
    console.log(r.texts.language + " " + r.texts.sha256);' "$1"
}

for language in de cs; do
  texts="$SOURCE_DIR/tests/experiment/texts/$language.toml"
  native="$work/$language/native" wasm="$work/$language/web"
  mkdir -p "$native/shots" "$wasm/shots"
  "$RSVP" --headless --keys "$examples/answers.keys" --time-of-day 86400 --texts "$texts" \
    --snapshots "$native/shots" "$examples/trials.txt" "$native/results.txt" \
    >"$native/out" 2>"$native/err" || fail "$language: the native run failed: $(cat "$native/err")"
  node "$web/rsvp-headless.js" --keys "$examples/answers.keys" --time-of-day 86400 \
    --texts "$texts" --snapshots "$wasm/shots" "$examples/trials.txt" "$wasm/results.txt" \
    >"$wasm/out" 2>"$wasm/err" || fail "$language: the run under Node failed: $(cat "$wasm/err")"
  cmp "$native/results.txt" "$wasm/results.txt" || fail "$language: the result files differ"
  cmp "$native/out" "$wasm/out" || fail "$language: the transcripts differ"
  [ "$(texts_of "$native/results.txt.session.json")" = "$(texts_of "$wasm/results.txt.session.json")" ] ||
    fail "$language: the records' texts differ"
  node "$SOURCE_DIR/tests/web/same_snapshots.js" "$native/shots" "$wasm/shots" ||
    fail "$language: the snapshots differ"
done

printf 'language = "de"\nwelcome = "Hallo"\n' >"$work/broken.toml"
status_native=0 status_web=0
"$RSVP" --headless --texts "$work/broken.toml" "$examples/trials.txt" "$work/native.txt" \
  </dev/null >/dev/null 2>"$work/native.err" || status_native=$?
node "$web/rsvp-headless.js" --texts "$work/broken.toml" "$examples/trials.txt" "$work/web.txt" \
  </dev/null >/dev/null 2>"$work/web.err" || status_web=$?
if [ "$status_native" -ne 1 ] || [ "$status_web" -ne 1 ]; then
  fail "a broken file: status $status_native natively, $status_web under Node"
fi
cmp "$work/native.err" "$work/web.err" || fail "a broken file is told differently"
[ ! -e "$work/web.txt" ] || fail "the run under Node touched its result file"
echo "web texts: German and Czech runs under Node match the native runs; a broken file is refused alike"
