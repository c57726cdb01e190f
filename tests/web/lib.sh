# shellcheck shell=bash
# Shared by the web tests: the web build's folder, the skip when emscripten is
# not installed, a work folder removed on exit (kept on a failure).
#
# A test sources this file with SOURCE_DIR set to the repository and RSVP to
# the native program.
set -euo pipefail

skip=77 # CTest's SKIP_RETURN_CODE for these tests
web="$SOURCE_DIR/build-web"
export NODE_PATH=/usr/share/nodejs
work=$(mktemp -d "${TMPDIR:-/tmp}/rsvp-web.XXXXXX")
keep_work=

cleanup() {
  if [ -n "${server_pid:-}" ]; then kill "$server_pid" 2>/dev/null || true; fi
  if [ -n "$keep_work" ]; then
    echo "web test: files kept in $work" >&2
  else
    rm -rf "$work"
  fi
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

fail() {
  echo "FAIL: $*" >&2
  keep_work=1
  exit 1
}

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=../support/frames.sh
. "$here/../support/frames.sh"
server_pid=
url= # the page, once start_server has served it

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
