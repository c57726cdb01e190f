#!/usr/bin/env bash
# The Debian package on this machine, as a lab installs it: build it from the
# build tree BUILD, check it with lintian, apt-get install it, then use what it
# installed (rsvp --version, man rsvp, man rsvp-report, the completion of
# "rsvp sim", a headless run of the packaged example), and remove it again.
# As root only (it installs a package); skipped with a message otherwise.
set -euo pipefail
build=$(cd "$1" && pwd)
skip=77
if [ "$(id -u)" -ne 0 ]; then
  echo "package test skipped: it installs a Debian package, so it runs as root only" >&2
  exit $skip
fi
for tool in cpack lintian apt-get man dpkg-shlibdeps file; do
  if ! command -v "$tool" >/dev/null; then
    echo "package test skipped: $tool is not installed (make test-deps installs it)" >&2
    exit $skip
  fi
done
if dpkg-query -W -f='${Status}' rsvp 2>/dev/null | grep -q 'install ok installed'; then
  echo "package test skipped: a package rsvp is installed already and is left as it is" >&2
  exit $skip
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/rsvp-package.XXXXXX")
installed=
cleanup() {
  if [ -n "$installed" ]; then
    apt-get -o DPkg::Lock::Timeout=600 purge -y -qq rsvp >/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "package test: $*" >&2
  exit 1
}

(cd "$build" && cpack -G DEB -B "$work/cpack" >"$work/cpack.log") ||
  fail "cpack failed: $(cat "$work/cpack.log")"
debs=("$work"/cpack/rsvp_*_*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
  fail "no single rsvp_VERSION_ARCH.deb: ${debs[*]}"
fi
cp "${debs[0]}" "$work/"
deb=$(basename "${debs[0]}")
lintian --fail-on error "$work/$deb" || fail "lintian found errors in $deb"

cd "$work"
installed=1
DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq "./$deb" \
  >apt.log 2>&1 || fail "apt-get install ./$deb failed: $(cat apt.log)"
[ "$(command -v rsvp)" = /usr/bin/rsvp ] || fail "rsvp is not /usr/bin/rsvp"
rsvp --version | grep -q . || fail "rsvp --version printed nothing"

MANPAGER=cat MANWIDTH=80 man rsvp >man-rsvp.txt 2>&1 || fail "man rsvp: $(cat man-rsvp.txt)"
grep -q -- '--frame-locked' man-rsvp.txt || fail "man rsvp does not name --frame-locked"
MANPAGER=cat MANWIDTH=80 man rsvp-report >man-report.txt 2>&1 ||
  fail "man rsvp-report: $(cat man-report.txt)"
grep -q -- '--output' man-report.txt || fail "man rsvp-report does not name --output"

# shellcheck disable=SC2016 # expanded by the inner bash
offered=$(bash -c 'source /usr/share/bash-completion/completions/rsvp
  COMP_LINE="rsvp sim"; COMP_POINT=${#COMP_LINE}; COMP_WORDS=(rsvp sim); COMP_CWORD=1
  _rsvp; printf "%s\n" "${COMPREPLY[@]}"')
[ "$offered" = simulate ] || fail "rsvp sim<TAB> offered \"$offered\", not simulate"

examples=/usr/share/doc/rsvp/examples
rsvp --headless --quiet --keys "$examples/answers.keys" --time-of-day 86400 \
  "$examples/trials.txt" results.txt 2>run.err || fail "the headless run failed: $(cat run.err)"
[ "$(wc -l <results.txt)" -gt 100 ] || fail "the headless run wrote $(wc -l <results.txt) lines"

apt-get -o DPkg::Lock::Timeout=600 purge -y -qq rsvp >/dev/null || fail "apt-get purge rsvp failed"
installed=
[ ! -e /usr/bin/rsvp ] || fail "/usr/bin/rsvp is still there after the purge"
echo "package test: $deb built, lintian clean, installed, used and removed"
