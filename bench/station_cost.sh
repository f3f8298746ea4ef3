#!/bin/sh
# What a station costs: DEVICES virtual devices (default 8) checked at once by
# one traffic_check at 1000 kbit/s, load 100, for SECONDS (default 60), and
# the same check of one device alone, each RUNS times (default 3), one after
# the other. Per run: the CPU of the whole process over all but the first
# and last second of sending (utime + stime from /proc/PID/stat, every
# thread, the library's included, as a share of one core), that CPU per
# device, the lowest bus share any device took as a ratio of the share asked
# (both directions together), and whether every device passed. Then min /
# median / max of each, and the per-device CPU of the station as a ratio to
# that of the device alone. Pin it to the cores it may use, e.g.
#
#   taskset -c 4,5 sh bench/station_cost.sh ./build/bin/traffic_check [DEVICES [SECONDS [RUNS]]]
set -eu
check=${1:?usage: station_cost.sh TRAFFIC_CHECK [DEVICES [SECONDS [RUNS]]]}
devices=${2:-8}
seconds=${3:-60}
runs=${4:-3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ticks=$(getconf CLK_TCK)

# measure N: one run of N devices; appends "cpu cpu_per_device least_share all_pass" to $work/rows.N
measure() {
  PELAX_VIRTUAL_DEVICES=$1 "$check" --devices all --expect-devices "$1" --rates 1000 --load 100 \
    --seconds "$seconds" --json "$work/report.json" > /dev/null 2>&1 &
  pid=$!
  sleep 1
  before=$(awk '{print $14 + $15}' "/proc/$pid/stat")
  sleep "$((seconds - 2))"
  after=$(awk '{print $14 + $15}' "/proc/$pid/stat")
  wait "$pid" || true
  python3 - "$work/report.json" "$before" "$after" "$ticks" "$((seconds - 2))" "$1" >> "$work/rows.$1" <<'PY'
import json, sys
report = json.load(open(sys.argv[1]))
cpu = (float(sys.argv[3]) - float(sys.argv[2])) / (float(sys.argv[4]) * float(sys.argv[5]))
n = int(sys.argv[6])
shares = []
for device in report["devices"]:
    for rate in device["report"]["rates"]:
        d = rate["directions"]
        shares.append(sum(x["load"] for x in d) / sum(x["load_asked"] for x in d))
assert len(shares) == n, shares
print(cpu, cpu / n, min(shares), 1 if report["station"]["pass"] else 0)
PY
}

run=0
while [ "$run" -lt "$runs" ]; do
  measure "$devices"
  measure 1
  run=$((run + 1))
done
python3 - "$work/rows.$devices" "$work/rows.1" "$devices" <<'PY'
import sys
def rows(path):
    return [list(map(float, line.split())) for line in open(path)]
def spread(values, fmt):
    v = sorted(values)
    return "/".join(fmt % x for x in (v[0], v[len(v) // 2], v[-1]))
station, alone, n = rows(sys.argv[1]), rows(sys.argv[2]), sys.argv[3]
print("%-22s %-22s %-22s %-26s %s" % ("", "CPU (cores)", "CPU per device", "least share of asked", "runs passing"))
for name, r in (("%s devices" % n, station), ("1 device", alone)):
    print("%-22s %-22s %-22s %-26s %d of %d" % (name, spread([x[0] for x in r], "%.3f"), spread([x[1] for x in r], "%.4f"),
          spread([x[2] for x in r], "%.4f"), sum(x[3] for x in r), len(r)))
ratios = [s[1] / a[1] for s, a in zip(station, alone) if a[1] > 0]
print("per-device CPU, station / alone, run by run: %s" % " ".join("%.2f" % x for x in ratios))
PY
