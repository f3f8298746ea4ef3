/*
 * Chooses the line by errno value first and by the refused change second; other failures give an
 * empty string, which callers take as nothing to print.
 */
#include "socketcan_device/link_failure_text.h"

#include <cerrno>

namespace socketcan_device {

std::string link_failure_text(const std::string& name, const LinkFailure& failure) {
    if (failure.error == EMEDIUMTYPE) return name + " is not a CAN interface";
    // A permission error from reading the link carries no refused step, so this test also guards
    // the dereference below.
    if ((failure.error != EPERM && failure.error != EACCES) || !failure.refused) return {};
    const LinkStep& step = *failure.refused;
    const std::string needs = " needs CAP_NET_ADMIN";
    switch (step.kind) {
        case LinkStep::take_down:
            return "taking " + name + " down to change its bit rate" + needs + " (or set it up at the rate beforehand)";
        case LinkStep::set_bit_timing:
            return "setting " + name + " to " + std::to_string(step.bitrate) + " bit/s" + needs +
                   " (or set it up at that rate beforehand)";
        case LinkStep::bring_up: return "bringing " + name + " up" + needs + " (or bring it up beforehand)";
    }
    return {};
}

}  // namespace socketcan_device
