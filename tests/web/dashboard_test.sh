#!/usr/bin/env bash
# The experimenter's dashboard in headless Chromium (dashboard_browser.js):
# logged in with the admin token rsvp serve prints, a participant's page in
# a second browser context runs "@" after the first practice trials while the
# dashboard's line count rises, the study closed (a new link shows the
# study's closed text), a preview link made and run while it is closed (its
# session marked preview, and left out of the export), the study opened
# again, changes without the CSRF token or from another origin refused, the
# study's, the preview link's and the participant's tokens refused at the
# login, and the export downloaded: unzipped, its files are rsvp export's
# byte for byte (the records once the export's directory is named as the
# zip's folder). The server must have printed the preview link nowhere.
# The screenshots are kept in the folder RSVP_SCREENSHOTS names when it is
# set (docs/ for docs/serve.md).
#
# Usage: dashboard_test.sh SOURCE_DIR RSVP
SOURCE_DIR=$1
RSVP=$2
# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh"
need_browser

write_keys 60 @
mkdir -p "$work/study"
cp "$examples/trials.txt" "$work/study/"
token="dashboard-test-token-0123456789"
closed="This study is closed: thank you for your interest."
cat >"$work/study/study.toml" <<TOML
name = "The dashboard end to end"
token = "$token"
sessions_per_participant = 2
lists = ["trials.txt"]
[texts]
closed = "$closed"
[page]
experimenter_keys = true
[server]
web = "$web"
TOML

start_serve "$work/study/study.toml"
admin=$(sed -n 's/^rsvp serve: the admin token, shown this once .*: \([0-9a-f]*\)$/\1/p' "$work/serve.out")
[ -n "$admin" ] || fail "rsvp serve printed no admin token: $(cat "$work/serve.out")"

node "$here/dashboard_browser.js" "$site" "$admin" "$token" "$work/keys" "$closed" "$work/out" ||
  fail "the dashboard in the browser failed"

stop_serve
"$RSVP" export "$work/study/study.toml" -o "$work/export" >"$work/export.out" ||
  fail "rsvp export failed"
unzip -q "$work/out/export.zip" -d "$work/unzipped" || fail "unzip cannot read the download"
[ "$(ls "$work/unzipped/export")" = "$(ls "$work/export")" ] ||
  fail "the download holds $(ls "$work/unzipped/export"), rsvp export wrote $(ls "$work/export")"
for f in "$work/export"/*; do
  name=$(basename "$f")
  sed "s|$work/export|export|g" "$f" | cmp - "$work/unzipped/export/$name" ||
    fail "the download's $name differs from rsvp export's"
done
cmp "$work/export/session-0001.txt" "$work/unzipped/export/session-0001.txt" ||
  fail "the download's result file is not rsvp export's byte for byte"
grep -q ",web-1,trials.txt,ended," "$work/export/export.csv" ||
  fail "not the session's verdict in $(cat "$work/export/export.csv")"
if [ "$(wc -l <"$work/export/export.csv")" != 2 ] || [ -e "$work/export/session-0002.txt" ]; then
  fail "the preview session is in the export: $(cat "$work/export/export.csv")"
fi
preview=$(cat "$work/out/preview-token")
[ -n "$preview" ] || fail "no preview link's token"
! grep -qF "$preview" "$work/serve.out" "$work/serve.err" ||
  fail "rsvp serve printed the preview link"
if [ -n "${RSVP_SCREENSHOTS:-}" ]; then
  cp "$work/out"/dashboard-*.png "$RSVP_SCREENSHOTS/"
fi
echo "PASS: the dashboard watched a session, closed and opened the study, and downloaded rsvp export's files"
