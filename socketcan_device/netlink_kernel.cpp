/*
 * Forwards link readings and planned steps to the netlink functions, returning their errno values
 * unchanged.
 */
#include "socketcan_device/netlink_kernel.h"

#include <cerrno>

#include "socketcan_device/can_link.h"

namespace socketcan_device {

int NetlinkKernel::read_link(const std::string& name, LinkStatus& link) {
    // The qualification matters: the bare name would find this method and recurse.
    return socketcan_device::read_link(name, link);
}

int NetlinkKernel::apply(unsigned index, const LinkStep& step) {
    switch (step.kind) {
        case LinkStep::take_down: return set_link_up(index, false);
        case LinkStep::bring_up: return set_link_up(index, true);
        case LinkStep::set_bit_timing: return set_bit_timing(index, step.bitrate, step.sample_point);
    }
    return EINVAL;
}

}  // namespace socketcan_device
