# The guest's half of bench/kernel_measurements.sh, run as the scenario of
# tests/qemu/guest_init.sh. The host puts its settings in front of it:
#   PARTS    "latency", "canfdtest" or both
#   RUNS     runs of each echo-test pairing
#   SECONDS_EACH  seconds of each latency run and of our echo host's runs
#   LOAD     the check's --load for the latency runs
#   ECHO_LOAD  our echo host's --load
#   VARIANT  how our program runs in the echo tests: plain, nice (at nice
#            19), pinned (on the last processor, every interrupt on the
#            first)
# (tc is Debian's, beside the programs: busybox's knows no qdisc.)
# Every result is a section "=== tests NAME" ... "=== exit STATUS" for the
# host to read.
export PATH=/usr/sbin:/bin:/opt/traffic

# section NAME FILE STATUS: a long file by its first and last lines only,
# so that the transcript stays short enough to come back whole.
section() {
  echo "=== tests $1"
  if [ "$(wc -l < "$2")" -gt 60 ]; then
    head -n 40 "$2"
    echo "[... $(($(wc -l < "$2") - 50)) lines ...]"
    tail -n 10 "$2"
  else
    cat "$2"
  fi
  echo "=== exit $3"
}

processors=$(grep -c '^processor' /proc/cpuinfo)
last_processor=$((processors - 1))

# ours COMMAND...: our program as VARIANT says, in place of the (sub)shell
# that calls it, so that $! of "ours ... &" is the program's own process.
# (busybox has renice, but no nice.)
ours() {
  case "$VARIANT" in
    nice) exec sh -c 'renice -n 19 -p $$ > /dev/null; exec "$@"' sh "$@" ;;
    pinned) exec taskset -c "$last_processor" "$@" ;;
    *) exec "$@" ;;
  esac
}

# The controllers' interrupts, each processor's time, and each
# controller's loss counters.
controller_state() {
  echo "processors $processors variant $VARIANT"
  grep '^cpu[0-9]' /proc/stat
  for dev in can0 can1; do
    [ -d "/sys/class/net/$dev" ] || continue
    # Counted from the boot, whether the controller is up or not (while it
    # is down, /proc/interrupts does not list its line).
    irq=$(cat "/sys/class/net/$dev/device/irq")
    echo "$dev irq $irq per_processor $(cat "/sys/kernel/irq/$irq/per_cpu_count")"
    echo "$dev rx_over_errors $(cat /sys/class/net/$dev/statistics/rx_over_errors)" \
      "rx_dropped $(cat /sys/class/net/$dev/statistics/rx_dropped)" \
      "rx_packets $(cat /sys/class/net/$dev/statistics/rx_packets)" \
      "tx_packets $(cat /sys/class/net/$dev/statistics/tx_packets)"
  done
}

# ---- latency on vxcan, candump on both ends beside the check ----
# candump_latency LOG IDENTIFIER FROM TO: per frame of that identifier, the
# microseconds from its stamp on FROM (the kernel's local echo of the sent
# frame) to its stamp on TO, whatever the order of the lines (on vxcan the
# peer receives the frame before the sender's echo is stamped: a little
# below 0); the count, median and 99th percentile (nearest rank). Reduced
# here: the whole log is too long for the transcript.
candump_latency() {
  awk -v id="$2" -v from="$3" -v to="$4" '
    { split($3, part, "#"); if (part[1] != id) next
      t = substr($1, 2, length($1) - 2) * 1000000
      if ($2 == from && !($3 in sent)) sent[$3] = t
      if ($2 == to && !($3 in came)) came[$3] = t }
    END { for (key in sent) if (key in came) print came[key] - sent[key] }' "$1" |
    sort -n > /tmp/latencies
  awk '{ v[NR] = $1 } END {
      if (NR == 0) { print "0 0 0"; exit }
      m = int((NR + 1) / 2); p = int((99 * NR + 99) / 100); if (p > NR) p = NR
      printf "%d %.0f %.0f\n", NR, v[m], v[p] }' /tmp/latencies
}

latency_run() {  # NAME
  candump -L vxcan0 vxcan1 > /tmp/candump 2>&1 &
  dump=$!
  sleep 1
  PELAX_SOCKETCAN=vxcan0,vxcan1 LD_LIBRARY_PATH=/opt/traffic/socketcan \
    traffic_check --rates 500 --seconds "$SECONDS_EACH" --load "$LOAD" --json /tmp/report.json > /tmp/check 2>&1 < /dev/null
  status=$?
  sleep 1
  kill "$dump"
  wait "$dump" 2>/dev/null
  {
    echo "vxcan0>vxcan1 $(candump_latency /tmp/candump 120 vxcan0 vxcan1)"
    echo "vxcan1>vxcan0 $(candump_latency /tmp/candump 121 vxcan1 vxcan0)"
  } > /tmp/candump_latency
  section "$1_check" /tmp/check "$status"
  section "$1_json" /tmp/report.json 0
  section "$1_candump" /tmp/candump_latency 0
}

case " $PARTS " in *" latency "*)
  ip link add vxcan0 type vxcan peer name vxcan1
  ip link set vxcan0 up
  ip link set vxcan1 up
  echo 4194304 > /proc/sys/net/core/rmem_default
  latency_run latency_plain
  /opt/traffic/tc qdisc add dev vxcan0 root netem delay 20ms
  /opt/traffic/tc qdisc add dev vxcan1 root netem delay 20ms
  latency_run latency_netem20
  /opt/traffic/tc qdisc del dev vxcan0 root
  /opt/traffic/tc qdisc del dev vxcan1 root
  ip link del vxcan0
  ;;
esac

# ---- the echo test on the emulated SJA1000 pair, 500 kbit/s ----
# Each pairing RUNS times; a run is clean when both ends say so. Before and
# after each run the controllers' interrupts and loss counters.
echo_run() {  # NAME N HOST_SIDE DUT_SIDE: each side "ours" or "theirs"
  name=$1_$2
  controller_state > /tmp/before
  if [ "$4" = ours ]; then
    ours env PELAX_SOCKETCAN=can0,can1 LD_LIBRARY_PATH=/opt/traffic/socketcan \
      traffic_check --canfdtest dut --channels 1 --rates 500 --seconds 600 > /tmp/dut 2>&1 < /dev/null &
    dut=$!
    for i in $(seq 1 100); do
      grep -q " can1 " /proc/net/can/rcvlist_all 2>/dev/null && break
      sleep 0.1
    done
    sleep 0.5
  else
    ip link set can1 type can bitrate 500000
    ip link set can1 up
    canfdtest -v can1 > /tmp/dut 2>&1 &
    dut=$!
    sleep 1
  fi
  start=$(date +%s)
  if [ "$3" = ours ]; then
    ours env PELAX_SOCKETCAN=can0,can1 LD_LIBRARY_PATH=/opt/traffic/socketcan \
      traffic_check --canfdtest host --channels 0 --rates 500 --seconds "$SECONDS_EACH" --load "$ECHO_LOAD" > /tmp/host 2>&1 < /dev/null &
  else
    ip link set can0 type can bitrate 500000
    ip link set can0 up
    canfdtest -g -l 1000 can0 > /tmp/host 2>&1 &
  fi
  host=$!
  # A host that waits for a lost answer forever is ended after 120 s.
  (sleep 120; kill "$host" 2> /dev/null) &
  watchdog=$!
  wait "$host"
  host_status=$?
  kill "$watchdog" 2> /dev/null
  wait "$watchdog" 2> /dev/null
  kill -TERM "$dut"
  wait "$dut"
  dut_status=$?
  echo "$(($(date +%s) - start)) s, still running after it: $(ps -o comm | grep -c -e traffic_check -e canfdtest)" > /tmp/cpu
  controller_state > /tmp/after
  section "${name}_host" /tmp/host "$host_status"
  section "${name}_dut" /tmp/dut "$dut_status"
  section "${name}_before" /tmp/before 0
  section "${name}_after" /tmp/after 0
  section "${name}_cpu" /tmp/cpu 0
  ip link set can0 down 2>/dev/null
  ip link set can1 down 2>/dev/null
}

case " $PARTS " in *" canfdtest "*)
  # Every interrupt that may move, to the first processor (a controller's
  # line is listed only while it is up, so all of them, now).
  if [ "$VARIANT" = pinned ]; then
    for mask in /proc/irq/*/smp_affinity; do echo 1 > "$mask"; done 2> /dev/null
  fi
  for n in $(seq 1 "$RUNS"); do
    echo_run theirs_theirs "$n" theirs theirs
    echo_run ours_theirs "$n" ours theirs
    echo_run theirs_ours "$n" theirs ours
  done
  ;;
esac
