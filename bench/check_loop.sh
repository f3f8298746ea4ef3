#!/bin/sh
# What traffic_check's send and receive loop costs and how exact it is, on
# the virtual device: each case run RUNS times (default 5), each sending
# SECONDS (default 5). Per case the min / median / max of the CPU the whole
# process took (utime + stime from /proc, the library's threads included,
# % of one core, over all but the first and last half second of sending),
# of the share of the bus the check took as a ratio of the share asked (the
# two-channel check: both directions together; cansequence send: the
# sender), and of the latency median and 99th percentile (us, the slower
# direction; "-" for cansequence). Every menu rate at loads 50 and 100, and
# cansequence send to a receiver on the other channel at 1000 kbit/s load 100.
# Before and after the cases it says how late the host wakes a sleeper (1 ms
# sleeps for SECONDS): a loop that rests between passes cannot be more
# punctual than that, and a host that wakes it late by more than the frames
# queued ahead cover (4 ms, fewer at 1000 kbit/s with small frames) takes
# bus time from a full bus that it cannot give back.
#
#   sh bench/check_loop.sh ./build/bin/traffic_check [RUNS [SECONDS]]
set -eu
check=${1:?usage: check_loop.sh TRAFFIC_CHECK [RUNS [SECONDS]]}
runs=${2:-5}
seconds=${3:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ticks=$(getconf CLK_TCK)
# How late 1 ms sleeps wake, over $seconds s: median / p99 / p99.9 / max, ms.
host_lateness() {
  python3 - "$seconds" <<'PY'
import sys, time
late = []
end = time.monotonic() + float(sys.argv[1])
while time.monotonic() < end:
    before = time.monotonic()
    time.sleep(0.001)
    late.append((time.monotonic() - before - 0.001) * 1e3)
late.sort()
n = len(late)
print("host: 1 ms sleeps woke late by %.2f / %.2f / %.2f / %.2f ms (median / p99 / p99.9 / max)"
      % (late[n // 2], late[n * 99 // 100], late[n * 999 // 1000], late[-1]))
PY
}

host_lateness
printf '%-30s %-18s %-24s %-22s %-22s\n' "case" "CPU %" "share of asked" "latency median us" "latency p99 us"

# One run of "$@" (traffic_check's options), its row appended to $work/rows.
measure() {
  "$check" "$@" --seconds "$seconds" --json "$work/report.json" > /dev/null &
  pid=$!
  sleep 0.5
  before=$(awk '{print $14 + $15}' "/proc/$pid/stat")
  sleep "$(awk -v s="$seconds" 'BEGIN { print s - 1 }')"
  after=$(awk '{print $14 + $15}' "/proc/$pid/stat")
  wait "$pid" || true
  python3 - "$work/report.json" "$before" "$after" "$ticks" "$seconds" >> "$work/rows" <<'PY'
import json, sys
report = json.load(open(sys.argv[1]))
r = report["rates"][0]
cpu = (float(sys.argv[3]) - float(sys.argv[2])) * 100.0 / (float(sys.argv[4]) * (float(sys.argv[5]) - 1))
if "directions" in r:
    share = sum(d["load"] for d in r["directions"]) / sum(d["load_asked"] for d in r["directions"])
    median = max(d["latency_us"]["median"] for d in r["directions"])
    p99 = max(d["latency_us"]["p99"] for d in r["directions"])
else:
    sender = r["channels"][0]
    share = sender["load"] / sender["load_asked"]
    median = p99 = float("nan")
print(cpu, share, median, p99)
PY
}

summary() {
  python3 - "$work/rows" "$1" <<'PY'
import math, sys
rows = [list(map(float, l.split())) for l in open(sys.argv[1])]
def spread(i, fmt):
    v = sorted(r[i] for r in rows)
    if any(math.isnan(x) for x in v):
        return "-"
    return "/".join(fmt % x for x in (v[0], v[len(v) // 2], v[-1]))
print("%-30s %-18s %-24s %-22s %-22s" % (sys.argv[2], spread(0, "%.1f"), spread(1, "%.4f"), spread(2, "%.1f"), spread(3, "%.1f")))
PY
}

for load in 50 100; do
  for kbit in 10 20 50 100 125 250 500 800 1000; do
    : > "$work/rows"
    run=0
    while [ "$run" -lt "$runs" ]; do
      measure --rates "$kbit" --load "$load"
      run=$((run + 1))
    done
    summary "$kbit kbit/s load $load"
  done
done
: > "$work/rows"
run=0
while [ "$run" -lt "$runs" ]; do
  measure --cansequence send,receive --rates 1000 --load 100
  run=$((run + 1))
done
summary "cansequence send 1000 load 100"
host_lateness
