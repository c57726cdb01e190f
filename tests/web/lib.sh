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
