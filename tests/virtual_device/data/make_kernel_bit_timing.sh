#!/bin/sh
# Writes the kernel's bit timing choices for the virtual controller (8 MHz,
# the sja1000 limits), as can-utils' can-calc-bit-timing computes them:
# every rate of 1 to 1000 kbit/s at the program's sample point for it, and
# a sample point sweep of 60.0 to 90.0 % at the rates of the program's menu.
#
#   sh tests/virtual_device/data/make_kernel_bit_timing.sh > tests/virtual_device/data/kernel_bit_timing.txt
#
# A line: BITRATE PERMILLE BRP TSEG1 TSEG2 SJW, or BITRATE PERMILLE refused.
set -eu
command -v can-calc-bit-timing > /dev/null || { echo "can-calc-bit-timing (can-utils) is needed" >&2; exit 1; }

one() {
  can-calc-bit-timing -q -c 8000000 -b "$1" -s "$2" sja1000 | awk -v b="$1" -v s="$2" '
    /not possible/ { print b, s, "refused"; next }
    NF >= 7 { print b, s, $7, $3 + $4, $5, $6 }'
}

# The program's sample point: 87.5 % up to 500 kbit/s, 80 % up to 800, 75 % up to 1000.
kbit=1
while [ "$kbit" -le 1000 ]; do
  if [ "$kbit" -le 500 ]; then sp=875; elif [ "$kbit" -le 800 ]; then sp=800; else sp=750; fi
  one $((kbit * 1000)) "$sp"
  kbit=$((kbit + 1))
done
for kbit in 10 20 50 100 125 250 500 800 1000; do
  sp=600
  while [ "$sp" -le 900 ]; do
    one $((kbit * 1000)) "$sp"
    sp=$((sp + 25))
  done
done
