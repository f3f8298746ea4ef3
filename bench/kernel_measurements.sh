#!/bin/sh
# Latency and echo-test figures on a real Linux CAN stack: boots the kernel
# tests' kernel in qemu with a vxcan pair and two emulated SJA1000
# controllers on one emulated bus, and runs bench/kernel_measurements_guest.sh
# there. Prints a Markdown summary (bench/kernel_measurements_report.py) and
# keeps the guest's transcript in OUT.
#
#   bench/kernel_measurements.sh --bin DIR --kernel DIR --out DIR [--smp N]
#       [--parts "latency canfdtest order"] [--runs N] [--seconds N] [--load PERCENT]
#       [--variant plain|nice|pinned] [--echo-load PERCENT] [--echo-in-flight N] [--label TEXT]
#
# --echo-load and --echo-in-flight are our echo host's --load and
# --in-flight (default 50 and 50, the check's own).
# DIR (--bin) holds traffic_test, traffic_check and socketcan/libPELAXx64.so
# (a build's bin/). can-utils (candump, canfdtest), tc, busybox and
# qemu-system-x86_64 come from this host. Run it pinned and niced on a shared
# host, e.g. nice taskset -c 6-9 bench/kernel_measurements.sh ...: the guest's
# processors are qemu's threads, so what the host leaves them shows in the
# echo test's figures.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
bin= kernel= out= smp=2 parts="latency canfdtest" runs=3 seconds=5 load=50 echo_load=50 echo_in_flight=50 variant=plain label=
while [ $# -gt 0 ]; do
  case "$1" in
    --bin) bin=$2 ;;
    --kernel) kernel=$2 ;;
    --out) out=$2 ;;
    --smp) smp=$2 ;;
    --parts) parts=$2 ;;
    --runs) runs=$2 ;;
    --seconds) seconds=$2 ;;
    --load) load=$2 ;;
    --variant) variant=$2 ;;
    --echo-load) echo_load=$2 ;;
    --echo-in-flight) echo_in_flight=$2 ;;
    --label) label=$2 ;;
    *) echo "kernel_measurements.sh: unknown option $1" >&2; exit 2 ;;
  esac
  shift 2
done
for need in "$bin" "$kernel" "$out"; do
  [ -n "$need" ] || { echo "kernel_measurements.sh: --bin, --kernel and --out are needed" >&2; exit 2; }
done
case "$variant" in plain | nice | pinned) ;; *) echo "kernel_measurements.sh: --variant $variant?" >&2; exit 2 ;; esac
for program in "$bin/traffic_test" "$bin/traffic_check" "$bin/socketcan/libPELAXx64.so" "$kernel/vmlinuz"; do
  [ -e "$program" ] || { echo "kernel_measurements.sh: no $program" >&2; exit 2; }
done
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

{
  echo "PARTS='$parts' RUNS=$runs SECONDS_EACH=$seconds LOAD=$load ECHO_LOAD=$echo_load ECHO_IN_FLIGHT=$echo_in_flight VARIANT=$variant"
  cat "$here/kernel_measurements_guest.sh"
} > "$work/scenario"
sh "$here/../tests/qemu/make_initramfs.sh" "$work/initramfs.gz" "$kernel" "$bin/traffic_test" \
  "$bin/socketcan/libPELAXx64.so" "$work/scenario" "$bin/traffic_check" \
  "$(command -v candump)" "$(command -v canfdtest)" "$(command -v tc || echo /usr/sbin/tc)"
timeout 1800 qemu-system-x86_64 -m 512 -smp "$smp" -display none -no-reboot -net none \
  -kernel "$kernel/vmlinuz" -initrd "$work/initramfs.gz" -append 'console=ttyS0 panic=-1 quiet' \
  -serial "file:$work/console" -serial "file:$out/transcript.txt" \
  -object can-bus,id=bus0 -device kvaser_pci,canbus=bus0 -device kvaser_pci,canbus=bus0 </dev/null
grep -q '^=== done' "$out/transcript.txt" || { echo "kernel_measurements.sh: the guest did not finish" >&2; cat "$work/console" >&2; exit 1; }
python3 "$here/kernel_measurements_report.py" --label "${label:-$bin, -smp $smp, $variant}" "$out/transcript.txt" | tee "$out/summary.md"
