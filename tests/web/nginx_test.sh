#!/usr/bin/env bash
# A document's nginx block, as the document gives it: Debian's nginx as an
# unprivileged user with its own prefix, configuration, pid and temporary
# folders, TLS with a certificate this test makes. Cases:
#   study  docs/serve.md's block in front of `rsvp serve` started as the
#          document says; headless Chromium opens the participant link at
#          https://letters.example.org/ and runs a session ended by "@" in the
#          first practice block, every request through the proxy; then rsvp
#          export writes the lines byte for byte as the native program's
#   page   docs/web.md's block serving the page alone from a folder of the
#          web build's files; Chromium must find the page cross-origin
#          isolated under the block's Content-Security-Policy and runs the
#          same keys from the start panel: its canvas equals the native
#          snapshot at every key wait and its result lines are the native's
#
# It runs in a network namespace of its own, where the document's ports (443
# and 8080) are free whatever else runs on the machine, and where the name
# letters.example.org is mapped to 127.0.0.1 for Chromium alone, which trusts
# the test's certificate by its key's hash. Skipped where nginx is missing.
#
# Usage: nginx_test.sh SOURCE_DIR RSVP study|page
set -euo pipefail
if [ -z "${RSVP_NGINX_NAMESPACE:-}" ]; then
  if [ ! -x /usr/sbin/nginx ]; then
    echo "SKIPPED: nginx is not installed (Debian: nginx; make test-deps installs it)" >&2
    exit 77
  fi
  if [ "$(id -u)" = 0 ]; then namespace=(unshare -n); else namespace=(unshare -rn); fi
  RSVP_NGINX_NAMESPACE=1 exec "${namespace[@]}" "$0" "$@"
fi
SOURCE_DIR=$1
RSVP=$2
case=$3
# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh"
need_browser
ip link set lo up

site=letters.example.org
nginx_pid=
stop_nginx() {
  if [ -n "$nginx_pid" ]; then kill "$nginx_pid" 2>/dev/null || true; fi
  cleanup
}
trap stop_nginx EXIT

# nginx's own folder, which the unprivileged user may write.
ng="$work/nginx"
mkdir -p "$ng/temp"
as_user=()
if [ "$(id -u)" = 0 ]; then
  chmod 755 "$work"
  chown -R nobody:nogroup "$ng"
  as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups --)
  # In this namespace only: an unprivileged user may listen on 443.
  sysctl -qw net.ipv4.ip_unprivileged_port_start=0
fi
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
  -subj "/CN=$site" -addext "subjectAltName=DNS:$site" \
  -keyout "$ng/privkey.pem" -out "$ng/fullchain.pem" 2>"$work/openssl.err" ||
  fail "openssl made no certificate: $(cat "$work/openssl.err")"
chmod 644 "$ng/privkey.pem"
spki=$(openssl x509 -in "$ng/fullchain.pem" -pubkey -noout | openssl pkey -pubin -outform der |
  openssl dgst -sha256 -binary | base64)

# The document's block; only its certificate's paths (and the page's folder)
# are the test's.
site_dir="$work/site"
case "$case" in
study) document=docs/serve.md expect="proxy_set_header X-Forwarded-Proto https;" ;;
page) document=docs/web.md expect="root /usr/share/rsvp/web;" ;;
*) fail "no case $case" ;;
esac
awk '/^```nginx$/ { inside = 1; next } inside && /^```$/ { exit } inside' \
  "$SOURCE_DIR/$document" >"$ng/site.conf"
grep -qF "$expect" "$ng/site.conf" || fail "no nginx block found in $document"
sed -i -e "s|/etc/letsencrypt/live/$site/|$ng/|" -e "s|root /usr/share/rsvp/web;|root $site_dir;|" \
  "$ng/site.conf"
# The page's files, as the package installs them.
mkdir -p "$site_dir"
for file in index.html page.js page.css collect.js trials.txt rsvp-browser.js rsvp-browser.wasm \
  rsvp-browser.data; do
  cp "$web/$file" "$site_dir/"
done
chmod -R a+rX "$site_dir"
cat >"$ng/nginx.conf" <<CONF
daemon off;
pid $ng/nginx.pid;
error_log $ng/error.log;
events { worker_connections 512; }
http {
    access_log $ng/access.log;
    client_body_temp_path $ng/temp/body;
    proxy_temp_path $ng/temp/proxy;
    fastcgi_temp_path $ng/temp/fastcgi;
    uwsgi_temp_path $ng/temp/uwsgi;
    scgi_temp_path $ng/temp/scgi;
    include $ng/site.conf;
}
CONF
"${as_user[@]}" /usr/sbin/nginx -p "$ng" -c "$ng/nginx.conf" -e "$ng/error.log" &
nginx_pid=$!

cat >"$work/chromium" <<SH
#!/bin/sh
exec /usr/bin/chromium --host-resolver-rules="MAP $site 127.0.0.1" \
  --ignore-certificate-errors-spki-list=$spki "\$@"
SH
chmod +x "$work/chromium"

# The session: "@" in the first practice block.
write_keys 40 @
mkdir -p "$work/study" "$work/snapshots"
"$RSVP" --headless --quiet --keys "$work/keys" --time-of-day 86400 --snapshots "$work/snapshots" \
  "$examples/trials.txt" "$work/native.txt" 2>"$work/native.err" || true

if [ "$case" = page ]; then
  for _ in $(seq 100); do
    [ -s "$ng/nginx.pid" ] && break
    sleep 0.1
  done
  [ -s "$ng/nginx.pid" ] || fail "nginx did not start: $(cat "$ng/error.log")"
  RSVP_CHROMIUM="$work/chromium" node "$here/browser_session.js" \
    "https://$site/index.html?time_of_day=86400" "$work/keys" "$work/snapshots" "$work/page" ||
    fail "the page's session through nginx failed"
  same_results_as_native "$work/native.txt" "$work/page"
  grep -q '"GET /rsvp-browser.wasm HTTP/1.1" 200' "$ng/access.log" ||
    fail "the page's run was not served by nginx: $(cat "$ng/access.log")"
  echo "PASS: the page alone through nginx with TLS and its policy: $(wc -l <"$work/native.txt") lines as the native program's"
  exit 0
fi
cp "$examples/trials.txt" "$work/study/"
token="nginx-test-token-0123456789"
cat >"$work/study/study.toml" <<TOML
name = "Behind nginx"
token = "$token"
lists = ["trials.txt"]
# "@" ends the session here, as at the lab: the tests end it early so.
[page]
experimenter_keys = true
[server]
web = "$web"
TOML

# As docs/serve.md says behind this proxy: the default address, the proxy trusted.
"$RSVP" serve "$work/study/study.toml" --trust-proxy 127.0.0.1 \
  >"$work/serve.out" 2>"$work/serve.err" &
server_pid=$!
for _ in $(seq 100); do
  grep -q "a participant's link" "$work/serve.out" && [ -s "$ng/nginx.pid" ] && break
  sleep 0.1
done
grep -q "on http://127.0.0.1:8080/" "$work/serve.out" ||
  fail "rsvp serve did not start on 127.0.0.1:8080: $(cat "$work/serve.err")"
[ -s "$ng/nginx.pid" ] || fail "nginx did not start: $(cat "$ng/error.log")"

RSVP_CHROMIUM="$work/chromium" node "$here/browser_session.js" \
  "https://$site/index.html?study=$token&code=web-1&time_of_day=86400" \
  "$work/keys" - "$work/page" || fail "the page's session through nginx failed"
same_results_as_native "$work/native.txt" "$work/page"
grep -q '"POST /api/open HTTP/1.1" 201' "$ng/access.log" ||
  fail "the session was not opened through nginx: $(cat "$ng/access.log")"

stop_serve
"$RSVP" export "$work/study/study.toml" -o "$work/export" >"$work/export.out" ||
  fail "rsvp export failed"
cmp "$work/native.txt" "$work/export/session-0001.txt" ||
  fail "the exported result file differs from the native program's"
echo "PASS: through nginx with TLS: $(wc -l <"$work/native.txt") lines stored and exported as the native program's"
