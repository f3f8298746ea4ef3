// The line the library writes to standard error when a channel's link is
// refused or cannot be changed, so that the operator learns what a result
// code alone does not say: which link is not a CAN interface, which change
// needed CAP_NET_ADMIN.
#ifndef SOCKETCAN_DEVICE_LINK_FAILURE_TEXT_H
#define SOCKETCAN_DEVICE_LINK_FAILURE_TEXT_H

#include <string>

#include "socketcan_device/link_policy.h"

namespace socketcan_device {

// "dummy0 is not a CAN interface", "bringing vxcan0 up needs CAP_NET_ADMIN
// ...", ...; empty for a failure the result code says enough about.
std::string link_failure_text(const std::string& name, const LinkFailure& failure);

}  // namespace socketcan_device

#endif
