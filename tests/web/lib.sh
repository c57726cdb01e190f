# shellcheck shell=bash
# Shared by the web tests: the web build's folder and the examples, the skip
# when emscripten is not installed, a work folder removed on exit (kept on a
# failure), the key scripts cut from the example session's, and rsvp serve
# started and stopped.
#
# A test sources this file with SOURCE_DIR set to the repository and RSVP to
# the native program.
set -euo pipefail

skip=77 # CTest's SKIP_RETURN_CODE for these tests
web="$SOURCE_DIR/build-web"
examples="$SOURCE_DIR/examples"
export NODE_PATH=/usr/share/nodejs
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
server_pid=
url=  # the page, once start_server has served it
site= # rsvp serve's root, once start_serve has started it

stop_started() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; fi
}
work_kind=web
# shellcheck source=../support/work.sh
. "$here/../support/work.sh"
# shellcheck source=../support/frames.sh
. "$here/../support/frames.sh"

# Writes $work/keys: the first $1 keys of the example session's answers (all
# of them when $1 is "all"), then $2 when given ("@", the experimenter's key
# that ends a session).
write_keys() {
  if [ "$1" = all ]; then
    cp "$examples/answers.keys" "$work/keys"
  else
    head -c "$1" "$examples/answers.keys" >"$work/keys"
  fi
  printf '%s' "${2:-}" >>"$work/keys"
}

# Starts rsvp serve on study file $1 on a free port of 127.0.0.1, with the
# further options "${@:2}", and waits until it has printed a participant's
# link; sets $site to its root (http://127.0.0.1:PORT/). What it prints is
# in $work/serve.out and $work/serve.err.
start_serve() {
  "$RSVP" serve "$1" --listen 127.0.0.1:0 "${@:2}" >"$work/serve.out" 2>"$work/serve.err" &
  server_pid=$!
  for _ in $(seq 100); do
    grep -q "a participant's link" "$work/serve.out" && break
    kill -0 "$server_pid" 2>/dev/null || fail "rsvp serve ended at start: $(cat "$work/serve.err")"
    sleep 0.1
  done
  # shellcheck disable=SC2034 # read by the tests that source this file
  site=$(grep -o "http://127.0.0.1:[0-9]*/" "$work/serve.out" | head -n 1) ||
    fail "rsvp serve did not start: $(cat "$work/serve.err")"
}

# Ends rsvp serve as a service manager does (SIGTERM); it must end with
# status 0.
stop_serve() {
  kill -TERM "$server_pid"
  wait "$server_pid" || fail "rsvp serve ended with status $?: $(cat "$work/serve.err")"
  server_pid=
}

# Serves the web build cross-origin isolated; sets $url to its page.
start_server() {
  python3 "$here/serve.py" "$web" >"$work/port" 2>"$work/server.err" &
  server_pid=$!
  for _ in $(seq 100); do
    [ -s "$work/port" ] && break
    sleep 0.1
  done
  [ -s "$work/port" ] || fail "the test server did not start: $(cat "$work/server.err")"
  # shellcheck disable=SC2034 # read by the tests that source this file
  url="http://127.0.0.1:$(head -n 1 "$work/port")/index.html"
}

# The page's result file (OUT/results.txt, as browser_session.js wrote it)
# must be the native program's NATIVE, byte for byte; a page that wrote none
# is failed with what it said on its standard error.
same_results_as_native() {
  local native=$1 out=$2
  [ -f "$out/results.txt" ] ||
    fail "the page wrote no result file; it said: $(cat "$out/stderr.txt" 2>/dev/null)"
  cmp "$native" "$out/results.txt" ||
    fail "the page's result file differs from the native program's"
}

# Skips the test where Debian's emscripten is not installed (make test-deps
# installs it); otherwise the web build must be there (the test web_build
# makes it first).
need_web_build() {
  if ! command -v emcc >/dev/null || ! command -v node >/dev/null; then
    echo "SKIPPED: emscripten or node is not installed (Debian: emscripten nodejs; make test-deps installs them)" >&2
    exit "$skip"
  fi
  [ -f "$web/rsvp-headless.js" ] || fail "no web build at $web (the test web_build makes it)"
  [ -x "$RSVP" ] || fail "no program at $RSVP"
}

# The browser tests need Debian's chromium and puppeteer-core (web_build
# installs it from tests/web/package-lock.json).
need_browser() {
  need_web_build
  [ -x /usr/bin/chromium ] || fail "no /usr/bin/chromium (make test-deps installs it)"
  [ -d "$here/node_modules/puppeteer-core" ] || fail "no puppeteer-core in $here/node_modules (web_build installs it)"
}
