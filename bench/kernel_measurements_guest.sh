# The guest's half of bench/kernel_measurements.sh, run as the scenario of
# tests/qemu/guest_init.sh. The host puts its settings in front of it:
#   PARTS    "latency", "canfdtest", "order" or several
#   RUNS     runs of each echo-test pairing
#   SECONDS_EACH  seconds of each latency run and of our echo host's runs
#   LOAD     the check's --load for the latency runs
#   ECHO_LOAD  our echo host's --load
#   ECHO_IN_FLIGHT  our echo host's --in-flight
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

# A process's processor time so far, in clock ticks (user and system; the
# fields after the name, which holds no blank here).
process_ticks() {
  awk '{ print $14 + $15 }' "/proc/$1/stat" 2> /dev/null || echo 0
}

# The shell's ended children's processor time so far, in hundredths of a
# second (the second line of times: "0m1.230000s 0m0.450000s").
# Set in $children; times runs in this shell, not in a pipeline's or a
# substitution's, whose children are their own.
read_children_ticks() {
  times > /tmp/times
  children=$(awk 'NR == 2 { t = 0
      for (i = 1; i <= 2; i++) { split($i, p, "m"); t += p[1] * 6000 + substr(p[2], 1, length(p[2]) - 1) * 100 }
      printf "%d\n", t }' /tmp/times)
}

# Ticks since the boot, from /proc/uptime (in hundredths of a second, the
# clock ticks of the guest's kernel).
uptime_ticks() {
  awk '{ split($1, t, "."); print t[1] * 100 + t[2] }' /proc/uptime
}

# PART of WHOLE ticks, as a whole percentage.
percent_of() {
  echo $(($1 * 100 / ($2 > 0 ? $2 : 1)))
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

# check_beside_candump: the check on the vxcan pair, its output in /tmp/check
# and /tmp/report.json, its exit status in $status, with candump's log of
# both ends from before its start to after its end in /tmp/candump.
check_beside_candump() {
  candump -L vxcan0 vxcan1 > /tmp/candump 2>&1 &
  dump=$!
  sleep 1
  PELAX_SOCKETCAN=vxcan0,vxcan1 LD_LIBRARY_PATH=/opt/traffic/socketcan \
    traffic_check --rates 500 --seconds "$SECONDS_EACH" --load "$LOAD" --json /tmp/report.json > /tmp/check 2>&1 < /dev/null
  status=$?
  sleep 1
  kill "$dump"
  wait "$dump" 2>/dev/null
}

latency_run() {  # NAME
  check_beside_candump
  {
    echo "vxcan0>vxcan1 $(candump_latency /tmp/candump 120 vxcan0 vxcan1)"
    echo "vxcan1>vxcan0 $(candump_latency /tmp/candump 121 vxcan1 vxcan0)"
  } > /tmp/candump_latency
  section "$1_check" /tmp/check "$status"
  section "$1_json" /tmp/report.json 0
  section "$1_candump" /tmp/candump_latency 0
}

# on_vxcan_pair RUN PREFIX [COUNT]: RUN on a fresh vxcan pair as PREFIX_plain,
# then with a 20 ms netem delay on both ends as PREFIX_netem20; with COUNT,
# that many times each, as PREFIX_plain_1 ... and PREFIX_netem20_1 ...
on_vxcan_pair() {
  ip link add vxcan0 type vxcan peer name vxcan1
  ip link set vxcan0 up
  ip link set vxcan1 up
  echo 4194304 > /proc/sys/net/core/rmem_default
  for delay in plain netem20; do
    if [ "$delay" = netem20 ]; then
      /opt/traffic/tc qdisc add dev vxcan0 root netem delay 20ms
      /opt/traffic/tc qdisc add dev vxcan1 root netem delay 20ms
    fi
    if [ -z "${3:-}" ]; then
      "$1" "$2_$delay"
    else
      for n in $(seq 1 "$3"); do "$1" "$2_${delay}_$n"; done
    fi
  done
  /opt/traffic/tc qdisc del dev vxcan0 root
  /opt/traffic/tc qdisc del dev vxcan1 root
  ip link del vxcan0
}

case " $PARTS " in *" latency "*) on_vxcan_pair latency_run latency ;; esac

# ---- the order of the frames on vxcan, candump's and the check's ----
# candump_order LOG IDENTIFIER INTERFACE: that identifier's frames on that
# interface in candump's order, by the sequence number in data[0..3]
# (little-endian): how many, how many came after a higher one, and the
# first few of those with their neighbours and kernel stamps (a stamp below
# the line before's: the kernel stamped the frames in order and handed them
# over out of it).
candump_order() {
  awk -v id="$2" -v on="$3" '
    function byte(hex, i) {
      return (index("0123456789ABCDEF", substr(hex, i, 1)) - 1) * 16 + index("0123456789ABCDEF", substr(hex, i + 1, 1)) - 1
    }
    { split($3, part, "#"); if ($2 != on || part[1] != id) next
      n = byte(part[2], 1) + 256 * (byte(part[2], 3) + 256 * (byte(part[2], 5) + 256 * byte(part[2], 7)))
      t = substr($1, 2, length($1) - 2)
      ++frames
      if (frames > 1 && t < last_t) ++stamps_back
      if (frames > 1 && n < highest) {
        ++late
        if (late <= 5) examples = examples sprintf("\n  %s after %s: stamps %s after %s", n, highest, t, highest_t)
      } else { highest = n; highest_t = t }
      last_t = t }
    END { printf "frames %d after_a_higher_one %d stamp_below_the_line_before %d%s\n", frames, late, stamps_back, examples }' "$1"
}

# The backlog packets each processor handled (the first column of
# /proc/net/softnet_stat, one line per processor, hexadecimal).
backlog_counts() {
  awk '{ printf "%s ", $1 } END { print "" }' /proc/net/softnet_stat
}

order_run() {  # NAME
  backlog_counts > /tmp/backlog
  check_beside_candump
  {
    echo "vxcan0>vxcan1 $(candump_order /tmp/candump 120 vxcan1)"
    echo "vxcan1>vxcan0 $(candump_order /tmp/candump 121 vxcan0)"
    echo "backlog per processor before $(cat /tmp/backlog)"
    echo "backlog per processor after $(backlog_counts)"
  } > /tmp/order
  section "$1_check" /tmp/check "$status"
  section "$1_json" /tmp/report.json 0
  section "$1_order" /tmp/order 0
}

case " $PARTS " in *" order "*) on_vxcan_pair order_run order "$RUNS" ;; esac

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
  began=$(uptime_ticks)
  dut_began=$(process_ticks "$dut")
  if [ "$3" = ours ]; then
    ours env PELAX_SOCKETCAN=can0,can1 LD_LIBRARY_PATH=/opt/traffic/socketcan \
      traffic_check --canfdtest host --channels 0 --rates 500 --seconds "$SECONDS_EACH" --load "$ECHO_LOAD" --in-flight "$ECHO_IN_FLIGHT" --json /tmp/host.json > /tmp/host 2>&1 < /dev/null &
  else
    ip link set can0 type can bitrate 500000
    ip link set can0 up
    canfdtest -g -l 1000 can0 > /tmp/host 2>&1 &
  fi
  host=$!
  # A host that waits for a lost answer forever is ended after 120 s.
  (sleep 120; kill "$host" 2> /dev/null) &
  watchdog=$!
  # Processor time while the host ran: the host's whole (the shell's
  # children's, of which it is the only one to end meanwhile), the device
  # under test's without its start-up and close.
  read_children_ticks
  host_began=$children
  wait "$host"
  host_status=$?
  ended=$(uptime_ticks)
  read_children_ticks
  host_ticks=$((children - host_began))
  dut_ticks=$(($(process_ticks "$dut") - dut_began))
  kill "$watchdog" 2> /dev/null
  wait "$watchdog" 2> /dev/null
  # Our host's window: how wide it grew, beside its round trip.
  if [ "$3" = ours ] && [ -s /tmp/host.json ]; then
    for key in window_widest window_full_s median p99; do
      grep -o "\"$key\": [0-9.]*" /tmp/host.json | head -1
    done | tr '\n' ' ' | sed 's/^/window: /' >> /tmp/host
    echo >> /tmp/host
    rm -f /tmp/host.json
  fi
  kill -TERM "$dut"
  wait "$dut"
  dut_status=$?
  echo "$(($(date +%s) - start)) s, still running after it: $(ps -o comm | grep -c -e traffic_check -e canfdtest)," \
    "host $(percent_of "$host_ticks" $((ended - began))) %," \
    "device under test $(percent_of "$dut_ticks" $((ended - began))) % of a processor" > /tmp/cpu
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
