#!/bin/sh
# Runs a command and prints its resident memory (VmRSS) every INTERVAL
# seconds until it ends, then the lowest and highest sample after the first
# minute and its exit status.
#
#   sh bench/resident_memory_over_time.sh INTERVAL COMMAND [ARGUMENT...]
#   sh bench/resident_memory_over_time.sh 60 ./build/bin/traffic_check --rates 1000 --seconds 3600 --load 100
set -u
interval=$1
shift
"$@" > /dev/null &
pid=$!
start=$(date +%s)
low=
high=
while kill -0 "$pid" 2>/dev/null; do
  rss=$(sed -n 's/^VmRSS:[[:space:]]*\([0-9]*\) kB/\1/p' "/proc/$pid/status" 2>/dev/null)
  elapsed=$(( $(date +%s) - start ))
  if [ -n "$rss" ]; then
    echo "$elapsed s: $rss KiB"
    if [ "$elapsed" -ge 60 ]; then
      [ -z "$low" ] || [ "$rss" -lt "$low" ] && low=$rss
      [ -z "$high" ] || [ "$rss" -gt "$high" ] && high=$rss
    fi
  fi
  sleep "$interval"
done
wait "$pid"
status=$?
echo "after the first minute: lowest ${low:-?} KiB, highest ${high:-?} KiB; exit status $status"
