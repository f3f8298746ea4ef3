# Two emulated SJA1000 controllers on one emulated bus (can0, can1): real
# CAN drivers with bit timing set over netlink and kernel error counters.
#
# What qemu 7.2's SJA1000 model cannot be trusted with, so nothing here
# depends on it: after a remote frame with a length above 0 its receive
# buffer is corrupt (later frames arrive with wrong identifiers and
# lengths), and its emulated bus never withholds an acknowledgement (the
# error counters never climb). The program sends data frames only.

# Down, no bit rate yet: the library sets 500 kbit/s at 87.5 %, brings them
# up and takes them down again.
run_program rate500 500 500 3 can0,can1
show_link can0
show_link can1

# Up at 250 kbit/s already: taken as they are and left up.
ip link set can0 type can bitrate 250000
ip link set can1 type can bitrate 250000
ip link set can0 up
ip link set can1 up
run_program up250 250 250 2 can0,can1
show_link can0

# The unattended check on the emulated controllers, down at 250 kbit/s from
# above. At a light load: under software emulation on a busy host the guest
# cannot always drain the emulated controller's receive FIFO at half a
# 500 kbit/s bus (seen: overruns), and that is the emulator's speed, not
# the library's.
ip link set can0 down
ip link set can1 down
run_check controllers_check "--rates 125,500 --seconds 2 --load 10" can0,can1

# Another program on this host sends frames with the error flag set in their
# identifier (cansend can0 20000040#...: "bus-off" if it were an error
# frame): the wire carries plain frames, and the library's socket sees their
# local echo, which is no error frame of the kernel. PASS, with foreign frames.
# The kernel's own count of can0's bus-offs, before and after, says whether
# one really happened.
echo "=== tests can0_statistics_before"; ip -details -statistics link show can0; echo "=== exit 0"
(sleep 2; for i in 1 2 3 4 5; do /opt/traffic/cansend can0 20000040#0000000000000000; sleep 0.3; done) &
run_check controllers_spoofed_error_frames "--rates 125 --seconds 5 --load 10" can0,can1
wait
echo "=== tests can0_statistics_after"; ip -details -statistics link show can0; echo "=== exit 0"
ip link set can0 type can bitrate 250000
ip link set can1 type can bitrate 250000
ip link set can0 up
ip link set can1 up

# Up at 250 kbit/s, the program asks for 500: taken down and set to 500 for
# the test, then put back up at 250.
run_program up250_asked500 500 500 2 can0,can1
show_link can0
show_link can1

# The same while the other channel's bring-up fails (no such interface):
# can0 is still put back.
run_program up250_other_missing 500 500 1 can0,can9
show_link can0
ip link set can0 down
ip link set can1 down

# A rate no controller of this clock can run at: InitCAN refuses it.
run_program too_fast 5000 5000 1 can0,can1
