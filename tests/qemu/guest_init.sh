#!/bin/sh
# /init of the kernel tests: loads the CAN modules, runs /scenario and
# writes its transcript to the second serial port, then powers off.
export PATH=/usr/sbin:/bin
# busybox's shell runs its own applets before anything on PATH; its ip cannot
# make vxcan pairs or show CAN details.
ip() { /usr/sbin/ip "$@"; }
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
while read -r module; do
  insmod "/lib/can/$module" || echo "=== insmod $module failed"
done < /lib/can/order > /tmp/transcript 2>&1

# AS: a command that runs the programs of run_program and run_check as
# another user or with fewer rights (setpriv ...); empty: as root.
AS=

# run_program NAME CAN0_ENTRY CAN1_ENTRY SECONDS INTERFACES: the operator's
# keys (rates, ENTER, SECONDS of sending, ENTER, e) from a pipe.
run_program() {
  echo "=== run $1"
  (printf '%s\n1\n%s\n1\n\n' "$2" "$3"; sleep "$4"; printf '\n'; sleep 1; printf 'e') |
    $AS env PELAX_SOCKETCAN=$5 LD_LIBRARY_PATH=/opt/traffic/socketcan /opt/traffic/traffic_test > /tmp/run 2>&1
  status=$?
  cat /tmp/run
  echo "=== exit $status"
}

# run_check NAME "OPTIONS" INTERFACES: the unattended check, reported as a run.
run_check() {
  echo "=== run $1"
  $AS env ${3:+PELAX_SOCKETCAN=$3} LD_LIBRARY_PATH=/opt/traffic/socketcan /opt/traffic/traffic_check $2 > /tmp/run 2>&1 < /dev/null
  status=$?
  cat /tmp/run
  echo "=== exit $status"
}

# run_tests NAME PROGRAM [ARGUMENT...]: a test program beside the traffic test.
run_tests() {
  echo "=== tests $1"
  shift
  program=$1
  shift
  LD_LIBRARY_PATH=/opt/traffic/socketcan "/opt/traffic/$program" "$@"
  echo "=== exit $?"
}

# watch_links, then links_changed NAME: every change of any link in between,
# as ip monitor records it, as the tests section monitor_NAME.
watch_links() {
  /usr/sbin/ip monitor link > /tmp/monitor 2>&1 &
  monitor=$!
  sleep 1
}
links_changed() {
  sleep 1
  kill "$monitor"
  wait "$monitor" 2>/dev/null
  echo "=== tests monitor_$1"
  cat /tmp/monitor
  echo "=== exit 0"
}

# show_link INTERFACE: what the kernel says about it afterwards.
show_link() {
  echo "=== link $1"
  ip -details link show "$1"
  echo "=== end"
}

. /scenario >> /tmp/transcript 2>&1
echo "=== done" >> /tmp/transcript
stty -F /dev/ttyS1 raw -echo 2>/dev/null
cat /tmp/transcript > /dev/ttyS1
sync
poweroff -f
