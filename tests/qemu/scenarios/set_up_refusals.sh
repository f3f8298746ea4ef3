# Set-ups that cannot work: an interface that does not exist, one that is
# not CAN, one interface named for both channels (by one name, and by its
# name and an alternative name). The check must end before its first rate
# with status 2, naming the cause; the interfaces are left as found.
ip link add vxcan0 type vxcan peer name vxcan1

run_check no_such_interface "--rates 500,125 --seconds 1" vcan7,vxcan1
show_link vxcan1
run_check not_can "--rates 500 --seconds 1" lo,vxcan1
show_link vxcan1
run_check one_name_twice "--rates 500 --seconds 1" vxcan0,vxcan0
ip link property add dev vxcan0 altname chan0
run_check one_interface_two_names "--rates 500 --seconds 1" vxcan0,chan0
show_link vxcan0
run_check role_on_no_such_interface "--canfdtest host --channels 0 --rates 500 --seconds 1" vcan7,vxcan1
