# shellcheck shell=bash
# Shared by the window and web tests: a work folder of the test's own, removed
# on exit and kept (and said so) when the test failed; fail, which fails the
# test; the traps that make a test stopped from outside (a ctest timeout,
# Ctrl+C) still clean up.
#
# The test's library sets work_kind (the folder's name and the note's: window,
# web) and defines stop_started, which ends what the test started, before it
# sources this file.
# shellcheck disable=SC2154 # work_kind is the sourcing library's
work=$(mktemp -d "${TMPDIR:-/tmp}/rsvp-$work_kind.XXXXXX")
keep_work=

cleanup() {
  stop_started
  if [ -n "$keep_work" ]; then
    echo "$work_kind test: files kept in $work" >&2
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
