// The kernel's CAN links as the link policy sees them (link_policy.h),
// over routing netlink (can_link.h).
#ifndef SOCKETCAN_DEVICE_NETLINK_KERNEL_H
#define SOCKETCAN_DEVICE_NETLINK_KERNEL_H

#include <string>

#include "socketcan_device/link_policy.h"

namespace socketcan_device {

class NetlinkKernel : public LinkKernel {
public:
    int read_link(const std::string& name, LinkStatus& link) override;
    int apply(unsigned index, const LinkStep& step) override;
};

}  // namespace socketcan_device

#endif
