# Links the programs must not touch, and links they may not change: a link
# that is not CAN named for a channel (a dummy, lo), the programs without
# CAP_NET_ADMIN (as nobody, and as root without it), CAN FD frames on the
# bus during a check, and a link set down by another program during one.
# Booted with two emulated SJA1000 controllers (can0, can1).
ip link add vxcan0 type vxcan peer name vxcan1
ip link show dummy0 > /dev/null 2>&1 || ip link add dummy0 type dummy
nobody="/opt/traffic/setpriv --reuid=65534 --regid=65534 --clear-groups"
no_net_admin="/opt/traffic/setpriv --inh-caps=-net_admin --bounding-set=-net_admin"
echo "=== link dummy0_at_start"; ip link show dummy0; echo "=== end"
echo "=== link lo_at_start"; ip link show lo; echo "=== end"

# dummy0 and lo, both down, named for a channel: refused by both programs,
# with and without the right, and never changed (ip monitor records no line
# of them).
for who in root nobody; do
  if [ "$who" = root ]; then AS=; else AS=$nobody; fi
  watch_links; run_program "dummy_test_$who" 500 500 1 dummy0,vxcan1; links_changed "dummy_test_$who"
  watch_links; run_check "dummy_check_$who" "--rates 500 --seconds 1" dummy0,vxcan1; links_changed "dummy_check_$who"
  watch_links; run_program "lo_test_$who" 500 500 1 vxcan0,lo; links_changed "lo_test_$who"
  watch_links; run_check "lo_check_$who" "--rates 500 --seconds 1" vxcan0,lo; links_changed "lo_check_$who"
done

# Without CAP_NET_ADMIN, links found down: only bringing them up needs the
# right, and the programs say so.
AS=$nobody
run_program vxcan_down_test_nobody 500 500 1 vxcan0,vxcan1
run_check vxcan_down_check_nobody "--rates 500 --seconds 1" vxcan0,vxcan1
ip link set can0 type can bitrate 500000
ip link set can1 type can bitrate 500000
AS=$no_net_admin
run_check controllers_down_at_rate_no_net_admin "--rates 500 --seconds 1" can0,can1

# Up at 250 kbit/s: asked for 500, taking them down needs the right; asked
# for 250, nothing is changed and nothing needs it.
AS=
ip link set can0 type can bitrate 250000
ip link set can1 type can bitrate 250000
ip link set can0 up
ip link set can1 up
AS=$nobody
run_check controllers_other_rate_nobody "--rates 500 --seconds 1" can0,can1
show_link can0
run_check controllers_at_rate_nobody "--rates 250 --seconds 2 --load 10" can0,can1
AS=

# CAN FD frames on the pair (MTU 72) during a check, one of them on the
# check's own identifier: candump records them on the bus.
ip link set vxcan0 mtu 72
ip link set vxcan1 mtu 72
ip link set vxcan0 up
ip link set vxcan1 up
/opt/traffic/candump -L vxcan0 vxcan1 > /tmp/candump 2>&1 &
dump=$!
(sleep 2
 /opt/traffic/cansend vxcan1 123##1112233445566778899AABBCCDDEEFF
 /opt/traffic/cansend vxcan1 121##10100000000000000
 /opt/traffic/cansend vxcan0 7FF##0) &
sender=$!
run_check fd_frames "--rates 500 --seconds 4 --load 10" vxcan0,vxcan1
wait "$sender"
kill "$dump"
wait "$dump" 2>/dev/null
echo "=== tests fd_candump"; grep '##' /tmp/candump; echo "=== exit 0"

# vxcan0, found up, is set down by another program during the check: named
# in the reasons, and up again afterwards, as it was found.
(sleep 3; ip link set vxcan0 down) &
setter=$!
run_check set_down "--rates 500 --seconds 6 --load 10" vxcan0,vxcan1
wait "$setter"
show_link vxcan0
