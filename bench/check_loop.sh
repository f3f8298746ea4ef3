#!/bin/sh
# What traffic_check's send and receive loop costs and how exact it is:
# five runs of each case on the virtual device, each 5 s of sending; per
# case the min / median / max of the CPU the whole process took (% of one
# core), the share of the bus both directions took together, and the
# latency median and 99th percentile (us, the slower direction).
#
#   sh bench/check_loop.sh ./build/bin/traffic_check
set -eu
check=${1:?usage: check_loop.sh TRAFFIC_CHECK}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ticks=$(getconf CLK_TCK)
printf '%-22s %-20s %-26s %-22s %-22s\n' "case" "CPU %" "bus share" "latency median us" "latency p99 us"
for case in "125 50" "1000 50" "1000 100"; do
  set -- $case
  : > "$work/rows"
  for run in 1 2 3 4 5; do
    "$check" --rates "$1" --seconds 5 --load "$2" --json "$work/report.json" > /dev/null &
    pid=$!
    sleep 0.5
    before=$(awk '{print $14 + $15}' "/proc/$pid/stat")
    sleep 4
    after=$(awk '{print $14 + $15}' "/proc/$pid/stat")
    wait "$pid" || true
    python3 - "$work/report.json" "$before" "$after" "$ticks" >> "$work/rows" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))["rates"][0]
cpu = (float(sys.argv[3]) - float(sys.argv[2])) * 100.0 / (float(sys.argv[4]) * 4.0)
share = sum(d["load"] for d in r["directions"])
median = max(d["latency_us"]["median"] for d in r["directions"])
p99 = max(d["latency_us"]["p99"] for d in r["directions"])
print(cpu, share, median, p99)
PY
  done
  python3 - "$work/rows" "$1 kbit/s load $2" <<'PY'
import sys
rows = [list(map(float, l.split())) for l in open(sys.argv[1])]
def spread(i, fmt):
    v = sorted(r[i] for r in rows)
    return "/".join(fmt % x for x in (v[0], v[len(v) // 2], v[-1]))
print("%-22s %-20s %-26s %-22s %-22s" % (sys.argv[2], spread(0, "%.1f"), spread(1, "%.4f"), spread(2, "%.1f"), spread(3, "%.1f")))
PY
done
