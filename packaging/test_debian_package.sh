#!/bin/sh
# Builds the Debian package in BUILD_DIR, checks it with lintian, unpacks it
# into an empty folder, checks that its documents link only to what it ships,
# and runs an operator session and a short unattended
# check from there: the programs must find the package's own device library
# through their RPATH. The check is judged by EXPECT_PASSING_RUN, which takes
# a rate failed on the host's pace alone (a busy machine) and nothing else.
#
#   sh packaging/test_debian_package.sh BUILD_DIR EXPECT_PASSING_RUN
# Exit 77 (skipped) without dpkg-deb.
set -eu
build=$(cd "$1" && pwd)
expect_passing_run=$2
here=$(cd "$(dirname "$0")" && pwd)
command -v dpkg-deb > /dev/null || { echo "dpkg-deb not found"; exit 77; }
(cd "$build" && cpack -G DEB > /dev/null)
deb=$(ls "$build"/can-traffic-test_*_*.deb | head -n 1)
echo "package: $deb"
dpkg-deb -c "$deb"
if command -v lintian > /dev/null; then
  lintian --fail-on error --tag-display-limit 0 "$deb"
  echo "lintian: no error"
  # Built with Debian's hardening flags: not one hardening note, pedantic or not.
  hardening=$(lintian -I --pedantic --tag-display-limit 0 "$deb" 2>/dev/null | grep 'hardening-' || true)
  if [ -n "$hardening" ]; then
    echo "$hardening" >&2
    exit 1
  fi
  echo "lintian: no hardening note"
else
  echo "lintian not installed: not checked"
fi

unpacked=$(realpath "$(mktemp -d)")
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"
sh "$here/check_document_links.sh" "$unpacked/usr/share/doc/can-traffic-test"
program="$unpacked/usr/bin/traffic_test"
library=$(realpath "$(ldd "$program" | awk '/libPELAXx64/ { print $3 }')")
case "$library" in
  "$unpacked"/usr/lib/*/can-traffic-test/libPELAXx64.so) echo "device library: $library" ;;
  *) echo "the unpacked program loads '$library', not the package's own" >&2; exit 1 ;;
esac
sh "$here/check_session.sh" "$program"

# A short unattended check from the unpacked package.
if ! "$expect_passing_run" '500 kbit/s: [0-9]+ and [0-9]+ frames sent' -- \
    "$unpacked/usr/bin/traffic_check" --rates 125,500 --seconds 1 < /dev/null; then
  echo "traffic_check from the package did not pass" >&2
  exit 1
fi
echo "traffic_check from the package: PASS"
