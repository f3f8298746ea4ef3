# A test station on the SocketCAN library: several devices of one library,
# each a pair of interfaces, checked in one run. Four emulated SJA1000
# controllers on two emulated buses (can0 and can1 on the first, can2 and
# can3 on the second), and two vxcan pairs.

# The two controller pairs as devices 0 and 1 (the library's own numbering,
# can(2K) and can(2K+1)), found down without a bit rate: each brought up at
# the rate for the check and taken down again. A light load, as the
# emulated controllers need (controllers.sh).
run_check station_controllers "--devices all --expect-devices 2 --rates 125 --seconds 2 --load 10" ""
for link in can0 can1 can2 can3; do show_link $link; done

# Two vxcan pairs named as devices 0 and 1, the first found up, the second
# down; netem loses every tenth frame from vxcan2 to vxcan3: device 1 fails
# with those frames lost, device 0 passes.
ip link add vxcan0 type vxcan peer name vxcan1
ip link add vxcan2 type vxcan peer name vxcan3
ip link set vxcan0 up
ip link set vxcan1 up
/opt/traffic/tc qdisc add dev vxcan2 root netem loss 10%
run_check station_vxcan "--devices 0,1 --expect-devices 2 --rates 500 --seconds 2 --load 10 --drain-seconds 1" "vxcan0,vxcan1;vxcan2,vxcan3"
/opt/traffic/tc qdisc del dev vxcan2 root
for link in vxcan0 vxcan1 vxcan2 vxcan3; do show_link $link; done

# A third device named that the setting does not give: no such device, the
# station fails, the two pairs still checked.
run_check station_missing "--devices 0,1,2 --rates 500 --seconds 1 --load 10" "vxcan0,vxcan1;vxcan2,vxcan3"
