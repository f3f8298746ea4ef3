# A vxcan pair: two interfaces wired to each other, no bit timing; then a
# second pair as a second device.
ip link add vxcan0 type vxcan peer name vxcan1

# Both down: the library brings them up and takes them down again.
run_program down 1000 1000 3 vxcan0,vxcan1
show_link vxcan0
show_link vxcan1

# Both up already: the library leaves them up.
ip link set vxcan0 up
ip link set vxcan1 up
run_program up 500 500 2 vxcan0,vxcan1
show_link vxcan0
show_link vxcan1

# The unattended check on the pair (vxcan has no bit timing: any rate), at a
# load that the slowest build (ThreadSanitizer) drains under software
# emulation on a busy host: about 200 frames a second each way at 500 kbit/s.
# (Seen at higher loads there: frames dropped at the socket, and the check
# rightly failing.)
run_check vxcan_check "--rates 125,500 --seconds 2 --load 10" vxcan0,vxcan1

# The same while cangen puts foreign frames on the pair: counted as foreign,
# the verdict stays PASS.
/opt/traffic/cangen vxcan1 -g 20 -I 7FF -L 8 -n 100 &
run_check vxcan_foreign "--rates 500 --seconds 2 --load 10" vxcan0,vxcan1
wait

# The library's own tests on this kernel, on the pair left up above.
export SOCKETCAN_TEST_PAIR=vxcan0,vxcan1
run_tests library socketcan_library_tests

# The device contract's table against the SocketCAN library, every row, on
# two devices: the pair left up above as device 0, a second pair, found
# down, as device 1.
ip link add vxcan2 type vxcan peer name vxcan3
export PELAX_SOCKETCAN='vxcan0,vxcan1;vxcan2,vxcan3'
run_tests contract contract_tests_socketcan
unset PELAX_SOCKETCAN
show_link vxcan2
show_link vxcan3
show_link vxcan0
