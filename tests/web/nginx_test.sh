#!/usr/bin/env bash
# docs/serve.md's nginx block, as the document gives it, in front of `rsvp
# serve` started as the document says: Debian's nginx as an unprivileged user
# with its own prefix, configuration, pid and temporary folders, TLS with a
# certificate this test makes; headless Chromium opens the participant link
# at https://letters.example.org/ and runs a session ended by "@" in the first
# practice block, every request through the proxy; then rsvp export writes
# the lines byte for byte as the native program's for the same keys.
#
# It runs in a network namespace of its own, where the document's ports (443
# and 8080) are free whatever else runs on the machine, and where the name
# letters.example.org is mapped to 127.0.0.1 for Chromium alone, which trusts
# the test's certificate by its key's hash. Skipped where nginx is missing.
#
# Usage: nginx_test.sh SOURCE_DIR RSVP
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

# The block of docs/serve.md; only its certificate's paths are the test's.
awk '/^```nginx$/ { inside = 1; next } inside && /^```$/ { exit } inside' \
  "$SOURCE_DIR/docs/serve.md" |
  sed "s|/etc/letsencrypt/live/$site/|$ng/|" >"$ng/site.conf"
grep -q "proxy_set_header X-Forwarded-Proto https;" "$ng/site.conf" ||
  fail "no nginx block found in docs/serve.md"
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

# The session: "@" in the first practice block.
write_keys 40 @
mkdir -p "$work/study"
"$RSVP" --headless --quiet --keys "$work/keys" --time-of-day 86400 \
  "$examples/trials.txt" "$work/native.txt" 2>"$work/native.err" || true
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

cat >"$work/chromium" <<SH
#!/bin/sh
exec /usr/bin/chromium --host-resolver-rules="MAP $site 127.0.0.1" \
  --ignore-certificate-errors-spki-list=$spki "\$@"
SH
chmod +x "$work/chromium"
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
