# traffic_check in each role of the two link tests against can-utils' own
# canfdtest and cansequence: on a vxcan pair, and on two emulated SJA1000
# controllers (can0, can1) on one emulated bus. Each peer's own output is
# kept beside the check's.

# peer NAME STATUS FILE: a can-utils program's output, as a section.
peer() {
  echo "=== tests $1"
  cat "$3"
  echo "=== exit $2"
}

# receivers_on INTERFACE: how many receive filters the kernel holds for it.
receivers_on() {
  grep -c " $1 " /proc/net/can/rcvlist_all
}

# in_background NAME INTERFACES "OPTIONS" LISTENS_ON: the check, started in
# the background; its output goes to /tmp/$NAME. Returns once its socket is
# bound to LISTENS_ON (the kernel lists one more receiver there), so that a
# peer started next cannot send before it listens.
in_background() {
  before=$(receivers_on "$4")
  PELAX_SOCKETCAN=$2 LD_LIBRARY_PATH=/opt/traffic/socketcan /opt/traffic/traffic_check $3 > "/tmp/$1" 2>&1 < /dev/null &
  background=$!
  for i in $(seq 1 600); do
    [ "$(receivers_on "$4")" -gt "$before" ] && break
    sleep 0.1
  done
  sleep 0.5
}

# finish_background NAME: ends the check started last as a supervisor would
# (SIGTERM: a background job of a script ignores Ctrl-C's SIGINT), its
# output as a run.
finish_background() {
  kill -TERM "$background"
  wait "$background"
  status=$?
  echo "=== run $1"
  cat "/tmp/$1"
  echo "=== exit $status"
}

ip link add vxcan0 type vxcan peer name vxcan1
ip link set vxcan0 up
ip link set vxcan1 up
# cansequence sends as fast as write() returns, and on vxcan nothing holds it
# back: the receiving sockets get room for the whole stream.
echo 4194304 > /proc/sys/net/core/rmem_default

# host_against_canfdtest NAME "OPTIONS": our host on vxcan0 against
# canfdtest's device under test on vxcan1; its output kept as NAME_peer.
host_against_canfdtest() {
  /opt/traffic/canfdtest -v vxcan1 > /tmp/peer 2>&1 &
  canfdtest=$!
  sleep 1
  run_check "$1" "--canfdtest host --channels 0 --rates 500 --seconds 2 --load 10 $2" vxcan0,vxcan1
  kill "$canfdtest"
  wait "$canfdtest"
  peer "$1_peer" $? /tmp/peer
}

# canfdtest's device under test on vxcan1 answers our host on vxcan0.
host_against_canfdtest fd_host_vxcan ""

# Our sequence read by cansequence -r: no gap; candump's record of it beside.
/opt/traffic/cansequence -r vxcan1 > /tmp/peer 2>&1 &
cansequence=$!
/opt/traffic/candump -L vxcan1 > /tmp/candump.log 2>&1 &
candump=$!
sleep 1
run_check seq_send_vxcan "--cansequence send --channels 0 --count 1000 --rates 500 --seconds 20 --load 10" vxcan0,vxcan1
sleep 1
kill "$cansequence" "$candump"
wait "$cansequence"
peer cansequence_receive_vxcan $? /tmp/peer
wait "$candump"
peer candump_seq_send_vxcan 0 /tmp/candump.log

# cansequence's stream judged by us.
in_background seq_receive_vxcan vxcan0,vxcan1 "--cansequence receive --channels 1 --count 1000 --rates 500 --seconds 120" vxcan1
timeout 60 /opt/traffic/cansequence --loop=1000 vxcan0 > /tmp/peer 2>&1
peer cansequence_send_vxcan $? /tmp/peer
wait "$background"
status=$?
echo "=== run seq_receive_vxcan"
cat /tmp/seq_receive_vxcan
echo "=== exit $status"

# A tenth of the frames lost on the way, cansequence's stream read by both
# receivers at once: both complain, of the same frames. Both start where
# the first frame that came says (as cansequence -r does: no --count), and a
# last frame (1000, E8) sent past the loss shows both where the stream ends.
/opt/traffic/tc qdisc add dev vxcan0 root netem loss 10%
/opt/traffic/cansequence -r vxcan1 > /tmp/peer_loss 2>&1 &
cansequence=$!
in_background seq_receive_loss vxcan0,vxcan1 "--cansequence receive --channels 1 --rates 500 --seconds 15 --drain-seconds 1" vxcan1
timeout 60 /opt/traffic/cansequence --loop=1000 vxcan0 > /tmp/peer 2>&1
/opt/traffic/tc qdisc del dev vxcan0 root
/opt/traffic/cansend vxcan0 002#E8
wait "$background"
status=$?
echo "=== run seq_receive_loss"
cat /tmp/seq_receive_loss
echo "=== exit $status"
kill "$cansequence"
wait "$cansequence"
peer cansequence_receive_loss $? /tmp/peer_loss

# The same loss between our host and canfdtest's device under test.
/opt/traffic/tc qdisc add dev vxcan0 root netem loss 10%
host_against_canfdtest fd_host_loss "--drain-seconds 1"
/opt/traffic/tc qdisc del dev vxcan0 root

# canfdtest's host on can0 against our device under test on can1, on the
# emulated controllers (our side sets can1's bit timing). canfdtest's host
# keeps the bus full both ways, and qemu's bus has no bit time: a guest that
# the host leaves too little time loses frames in a controller's receive FIFO
# (seen at 500 kbit/s, and at 125 on two busy cores under ThreadSanitizer).
# On can1 our side then rightly fails naming the overrun; on can0 canfdtest
# misses an answer. Or our answer reaches canfdtest before the controller's
# transmit-done echo of its own frame ("RX before TX!"). A run that canfdtest
# fails is run again, three times at most, each run kept with the
# controllers' own loss counts after it; the test judges each run by them.
# lost_on_controllers: each controller's receive overruns and drops so far.
lost_on_controllers() {
  for dev in can0 can1; do
    echo "=== tests lost_$dev"
    echo $(($(cat /sys/class/net/$dev/statistics/rx_over_errors) + $(cat /sys/class/net/$dev/statistics/rx_dropped)))
    echo "=== exit 0"
  done
}
ip link set can0 type can bitrate 125000
ip link set can0 up
lost_on_controllers
for attempt in 1 2 3; do
  in_background fd_dut_controllers can0,can1 "--canfdtest dut --channels 1 --rates 125 --seconds 600" can1
  timeout 300 /opt/traffic/canfdtest -g -l 1000 can0 > /tmp/peer 2>&1
  peer canfdtest_host_controllers $? /tmp/peer
  finish_background fd_dut_controllers
  lost_on_controllers
  grep -q "Test messages sent and received: 1000" /tmp/peer && break
done
ip link set can0 down
