#!/bin/sh
# Unpacks Debian's current amd64 kernel and its modules into DIR (for the
# tests that boot it in qemu): DIR/vmlinuz and DIR/modules/. Needs the
# package registry, not root; does nothing when DIR already holds a kernel.
set -eu
dir=${1:?usage: fetch_kernel.sh DIR}
[ -f "$dir/vmlinuz" ] && [ -d "$dir/modules" ] && exit 0
package=$(apt-cache depends linux-image-amd64 | sed -n 's/^ *Depends: \(linux-image-[0-9].*-amd64\)$/\1/p' | head -n 1)
[ -n "$package" ] || { echo "fetch_kernel.sh: no kernel package behind linux-image-amd64" >&2; exit 1; }
work=$(mktemp -d)
chmod 755 "$work"  # apt downloads as its own user
trap 'rm -rf "$work"' EXIT
(cd "$work" && apt-get download "$package" >/dev/null)
dpkg-deb -x "$work"/*.deb "$work/root"
mkdir -p "$dir"
cp "$work"/root/boot/vmlinuz-* "$dir/vmlinuz"
rm -rf "$dir/modules"
cp -r "$work"/root/lib/modules/* "$dir/modules"
echo "fetch_kernel.sh: $package in $dir"
