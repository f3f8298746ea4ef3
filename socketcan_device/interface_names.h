// Which network interfaces the two channels use: PELAX_SOCKETCAN="IF0,IF1",
// can0 and can1 when the variable is not set.
#ifndef SOCKETCAN_DEVICE_INTERFACE_NAMES_H
#define SOCKETCAN_DEVICE_INTERFACE_NAMES_H

#include <string>

namespace socketcan_device {

struct InterfaceNames {
    std::string channel[2];  // empty when the setting was refused
    std::string problem;     // why the setting was refused; empty when it was taken
};

// value is the variable's text, or null when it is not set. A name is
// 1 to 15 characters (the kernel's limit) without '/', ':', ',' or white
// space, and is not "." or ".."; the two names differ.
InterfaceNames parse_interface_names(const char* value);

}  // namespace socketcan_device

#endif
