# Faults the kernel itself makes, with candump's own record beside each
# check: netem on a vxcan pair (a slow bridge, loss, duplicates) and the CAN
# gateway between two vcan interfaces (a duplicated route, a route that
# changes the data). Each check's verdict is compared with what candump saw.

# record NAME INTERFACES "OPTIONS" RECEIVER: the check with its JSON report,
# and candump's record of the receiving interface meanwhile.
record() {
  /opt/traffic/candump -L "$4" > /tmp/candump.log 2>&1 &
  candump=$!
  sleep 1
  run_check "$1" "$3 --json /tmp/report.json" "$2"
  sleep 1
  kill "$candump"
  wait "$candump" 2>/dev/null
  echo "=== tests candump_$1"
  cat /tmp/candump.log
  echo "=== exit 0"
  echo "=== tests report_$1"
  cat /tmp/report.json
  echo "=== exit 0"
}

# frames_in FILE ID: how many frames of identifier ID candump's FILE holds.
frames_in() {
  n=$(grep -c " $2#" "$1" 2>/dev/null)
  echo "${n:-0}"
}

# wait_frames FILE ID COUNT: until FILE holds COUNT frames of ID, 30 s at most.
wait_frames() {
  tries=0
  while [ "$(frames_in "$1" "$2")" -lt "$3" ] && [ "$tries" -lt 300 ]; do
    sleep 0.1
    tries=$((tries + 1))
  done
}

ip link add vxcan0 type vxcan peer name vxcan1
ip link set vxcan0 up
ip link set vxcan1 up

# A bridge that holds every frame for 1.2 s, 400 at most waiting: longer
# than a quiet time, well inside the drain's bound. PASS.
/opt/traffic/tc qdisc add dev vxcan0 root netem delay 1200ms limit 400
record netem_delay vxcan0,vxcan1 "--rates 125 --seconds 2 --load 10" vxcan1
/opt/traffic/tc qdisc del dev vxcan0 root

# A bridge that loses a tenth of the frames one way. FAIL: lost, as many as
# candump misses.
/opt/traffic/tc qdisc add dev vxcan0 root netem loss 10%
record netem_loss vxcan0,vxcan1 "--rates 125 --seconds 2 --load 10" vxcan1
/opt/traffic/tc qdisc del dev vxcan0 root

# Duplicates and reordering made by netem. FAIL: as many duplicated, and as
# many out of order, as candump's record shows. Every fifth frame jumps the
# queue of the four held back for 600 ms before it: out of order at any
# pace above 7 frames a second, however slow the host.
/opt/traffic/tc qdisc add dev vxcan0 root netem duplicate 10%
record netem_duplicate vxcan0,vxcan1 "--rates 125 --seconds 2 --load 10" vxcan1
/opt/traffic/tc qdisc del dev vxcan0 root
/opt/traffic/tc qdisc add dev vxcan0 root netem delay 600ms reorder 100% gap 5
record netem_reorder vxcan0,vxcan1 "--rates 125 --seconds 2 --load 10" vxcan1
/opt/traffic/tc qdisc del dev vxcan0 root

# A delay that rises by 300 ms shortly before sending ends, in a sweep of
# two rates: the last frames come late but within the drain's bound, and the
# second rate is none the worse. PASS both.
/opt/traffic/tc qdisc add dev vxcan0 root netem delay 10ms
(sleep 2.5; /opt/traffic/tc qdisc change dev vxcan0 root netem delay 310ms) &
record netem_rising_delay vxcan0,vxcan1 "--rates 125,250 --seconds 2 --load 10" vxcan1
wait
/opt/traffic/tc qdisc del dev vxcan0 root

# Two vcan interfaces joined by the gateway both ways, the route from vcan0
# to vcan1 given twice: every frame that way arrives twice.
ip link add vcan0 type vcan
ip link add vcan1 type vcan
ip link set vcan0 up
ip link set vcan1 up
/opt/traffic/cangw -A -s vcan0 -d vcan1 -e
/opt/traffic/cangw -A -s vcan1 -d vcan0 -e
/opt/traffic/cangw -A -s vcan0 -d vcan1 -e
record cangw_duplicate vcan0,vcan1 "--rates 125 --seconds 2 --load 10" vcan1

# The gateway changes the last data byte of every frame it routes to vcan1:
# FAIL, every one of them failing the check.
/opt/traffic/cangw -F
/opt/traffic/cangw -A -s vcan0 -d vcan1 -e -m XOR:D:0.0.00000000000000FF
/opt/traffic/cangw -A -s vcan1 -d vcan0 -e
record cangw_xor vcan0,vcan1 "--rates 125 --seconds 2 --load 10" vcan1
/opt/traffic/cangw -F

# The route to vcan1 removed once candump has seen 5 of the check's frames
# there, and put back once 5 more have been sent on vcan0 (counted by a
# candump there), whatever the host's pace: FAIL, lost exactly what candump
# did not see.
/opt/traffic/cangw -A -s vcan0 -d vcan1 -e
/opt/traffic/cangw -A -s vcan1 -d vcan0 -e
rm -f /tmp/candump.log
/opt/traffic/candump -L vcan0,120:7FF > /tmp/sent.log 2>&1 &
sent_dump=$!
(
  wait_frames /tmp/candump.log 120 5
  /opt/traffic/cangw -D -s vcan0 -d vcan1 -e
  wait_frames /tmp/sent.log 120 $(($(frames_in /tmp/sent.log 120) + 5))
  /opt/traffic/cangw -A -s vcan0 -d vcan1 -e
) &
gap=$!
record cangw_gap vcan0,vcan1 "--rates 125 --seconds 2 --load 10" vcan1
wait "$gap"
kill "$sent_dump"
wait "$sent_dump" 2>/dev/null
/opt/traffic/cangw -F

# The gateway gives every frame to vcan1 another identifier: none of that
# direction arrives (FAIL: all lost), and what does arrive is foreign.
/opt/traffic/cangw -A -s vcan0 -d vcan1 -e -m SET:I:7FF.0.0000000000000000
/opt/traffic/cangw -A -s vcan1 -d vcan0 -e
record cangw_new_identifier vcan0,vcan1 "--rates 125 --seconds 2 --load 10" vcan1
/opt/traffic/cangw -F

# The gateway cuts every frame to vcan1 to 4 bytes: FAIL, each one failing
# the check in its place (its number still reads), none also lost.
/opt/traffic/cangw -A -s vcan0 -d vcan1 -e -m SET:L:0.4.0000000000000000
/opt/traffic/cangw -A -s vcan1 -d vcan0 -e
record cangw_cut vcan0,vcan1 "--rates 125 --seconds 2 --load 10" vcan1
/opt/traffic/cangw -F
