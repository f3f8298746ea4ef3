// A CAN network interface as the kernel's routing netlink shows it, and the
// changes the library makes to it: bit rate and sample point, up and down.
#ifndef SOCKETCAN_DEVICE_CAN_LINK_H
#define SOCKETCAN_DEVICE_CAN_LINK_H

#include <linux/netlink.h>

#include <cstdint>
#include <optional>
#include <string>

#include "socketcan_device/channel_errors.h"

namespace socketcan_device {

struct LinkStatus {
    unsigned index = 0;
    bool up = false;
    bool is_can = false;                   // the link type (ifi_type) is ARPHRD_CAN: a controller, vcan, vxcan, ...
    std::string kind;                      // IFLA_INFO_KIND: "can" for a controller, "vcan", "vxcan", ...
    std::optional<uint32_t> bitrate;       // set bit timing, when there is one
    std::optional<uint32_t> sample_point;  // in tenths of a percent (875 = 87.5 %)
    KernelErrorReading errors;
};

// Only controllers ("can" links) have a bit timing to set.
inline bool has_bit_timing(const LinkStatus& link) { return link.kind == "can"; }

// The netlink sample point for ChannelConfig's fraction, rounded; 0 (let the
// kernel choose) when the fraction is not inside (0, 1).
uint32_t netlink_sample_point(double fraction);

// Parses an RTM_NEWLINK message; nothing when it is not one or is malformed.
std::optional<LinkStatus> parse_link_message(const nlmsghdr* message);

// Kernel round trips. Each returns 0 or an errno value, and gives up after a
// second without an answer (ETIMEDOUT) rather than block.
int read_link(const std::string& name, LinkStatus& link);
int set_bit_timing(unsigned index, uint32_t bitrate, uint32_t sample_point);
int set_link_up(unsigned index, bool up);

}  // namespace socketcan_device

#endif
