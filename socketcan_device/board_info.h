// What the SocketCAN library reports as its board: the kernel's version as
// the driver version, two channels, and as hardware type
// "SocketCAN: NAME0 (DRIVER), NAME1 (DRIVER)" (the contract's form, read by
// device/board_identity.h).
#ifndef SOCKETCAN_DEVICE_BOARD_INFO_H
#define SOCKETCAN_DEVICE_BOARD_INFO_H

#include <cstdint>
#include <functional>
#include <string>

#include "device/device_library.h"

namespace socketcan_device {

// "NAME (DRIVER)" for one channel's interface: the driver bound to its
// device, else the kind of link; "NAME (missing)" when there is no such
// interface; "(none)" when the channel has no interface.
using DescribeInterface = std::function<std::string(const std::string& name)>;

// The record, with each interface described by `describe`; the drivers are
// left out where they would not fit, so that the names always do.
BoardInfo board_info_for(
    const std::string& name0, const std::string& name1, const DescribeInterface& describe, uint16_t kernel_version);

// The running system's: sysfs and netlink, and uname().
std::string describe_interface(const std::string& name);
// The running kernel's version as 0xMMmm, e.g. 0x0601 for 6.1; 0 if unknown.
uint16_t kernel_version();

}  // namespace socketcan_device

#endif
