#!/bin/sh
# Builds the initramfs the kernel tests boot: busybox, the CAN modules (and
# the kernel's own fault makers: the CAN gateway, vcan, netem; and dummy, a
# link that is not CAN),
# Debian's ip (busybox's cannot make vxcan pairs), the traffic test program
# with the SocketCAN library, /init and the scenario it runs; further
# programs (test programs for the guest) go beside the traffic test.
#   make_initramfs.sh OUT.gz KERNEL_DIR PROGRAM SOCKETCAN_LIBRARY SCENARIO [PROGRAM...]
set -eu
out=$1 kernel=$2 program=$3 library=$4 scenario=$5
shift 5
here=$(cd "$(dirname "$0")" && pwd)
busybox=$(command -v busybox)
ip=$(command -v ip || echo /usr/sbin/ip)
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
chmod 755 "$root"  # the guest's /: its programs run as other users too

mkdir -p "$root/bin" "$root/usr/sbin" "$root/lib/can" "$root/opt/traffic/socketcan" \
         "$root/proc" "$root/sys" "$root/dev" "$root/tmp"
cp "$busybox" "$root/bin/busybox"
for applet in $("$busybox" --list); do
  case "$applet" in busybox | ip) ;; *) ln -s busybox "$root/bin/$applet" ;; esac  # ip: Debian's
done

# The modules, in the order they must be loaded.
: > "$root/lib/can/order"
for module in net/can/can.ko drivers/net/can/dev/can-dev.ko net/can/can-raw.ko drivers/net/can/vxcan.ko \
              drivers/net/can/sja1000/sja1000.ko drivers/net/can/sja1000/kvaser_pci.ko \
              drivers/net/can/vcan.ko net/can/can-gw.ko net/sched/sch_netem.ko drivers/net/dummy.ko; do
  found=$(find "$kernel/modules" -path "*/kernel/$module*" | head -n 1)
  [ -n "$found" ] || { echo "make_initramfs.sh: $module not in $kernel/modules" >&2; exit 1; }
  case "$found" in
    *.xz) xz -dc "$found" > "$root/lib/can/$(basename "$module")" ;;
    *) cp "$found" "$root/lib/can/" ;;
  esac
  basename "$module" >> "$root/lib/can/order"
done

# Copies a program and every library it loads, at the same paths.
copy_with_libraries() {
  for lib in $(LD_LIBRARY_PATH=$(dirname "$library") ldd "$1" 2>/dev/null | sed -n 's/.*=> \(\/[^ ]*\).*/\1/p; s/^[[:space:]]*\(\/[^ ]*\) .*/\1/p'); do
    case "$lib" in */socketcan/libPELAXx64.so) continue ;; esac
    mkdir -p "$root$(dirname "$lib")"
    cp -L "$lib" "$root$lib"
  done
}
cp "$ip" "$root/usr/sbin/ip"
copy_with_libraries "$ip"
cp "$program" "$root/opt/traffic/traffic_test"
cp "$library" "$root/opt/traffic/socketcan/libPELAXx64.so"
copy_with_libraries "$program"
copy_with_libraries "$library"
for extra in "$@"; do
  cp "$extra" "$root/opt/traffic/"
  copy_with_libraries "$extra"
done
copy_with_libraries "$busybox"

cp "$here/guest_init.sh" "$root/init"
cp "$scenario" "$root/scenario"
chmod +x "$root/init"
(cd "$root" && find . | "$busybox" cpio -o -H newc 2>/dev/null) | gzip -1 > "$out"
