#!/bin/sh
# Builds the Windows zip from the cross-built package in WINDOWS_BUILD_DIR and
# unpacks it into DEST, with the virtual device's DLL copied next to the
# programs, as its note tells a user to do; its documents must link only to
# what it ships.
#
#   sh tests/windows/test_windows_zip.sh WINDOWS_BUILD_DIR DEST
# Exit 77 (skipped) when there is no Windows build or no unzip.
set -eu
build=$1
dest=$2
[ -f "$build/CPackConfig.cmake" ] || { echo "no Windows build"; exit 77; }
command -v unzip > /dev/null || { echo "unzip not found"; exit 77; }
(cd "$build" && cpack -G ZIP > /dev/null)
zip=$(ls "$build"/can-traffic-test-*-win64.zip | head -n 1)
unzip -l "$zip"
rm -rf "$dest"
mkdir -p "$dest"
unzip -q "$zip" -d "$dest"
top=$(ls -d "$dest"/can-traffic-test-*-win64)
[ -f "$top/traffic_test.exe" ] && [ -f "$top/traffic_check.exe" ] && [ -f "$top/virtual-device/PELAXx64.dll" ] &&
  [ -f "$top/virtual-device/README.txt" ] && [ -f "$top/README.txt" ]
# The note at the top names both programs and the choice of library.
grep -q 'traffic_check.exe' "$top/README.txt" && grep -q 'virtual-device.PELAXx64.dll' "$top/README.txt"
sh "$(dirname "$0")/../../packaging/check_document_links.sh" "$top"
[ ! -e "$top/PELAXx64.dll" ] || { echo "the zip puts the virtual DLL next to the program" >&2; exit 1; }
cp "$top/virtual-device/PELAXx64.dll" "$top/"
ln -sfn "$top" "$dest/unpacked"
echo "unpacked: $top"
