// Which network interfaces each device's two channels use:
// PELAX_SOCKETCAN="IF0,IF1;IF2,IF3;..." names device K's channel 0 and
// channel 1 in its K-th pair, separated by ';'. Without the variable device
// K is can(2K) and can(2K+1): device 0 always, every further device while
// both its interfaces exist when the library starts (default_pairs).
#ifndef SOCKETCAN_DEVICE_INTERFACE_NAMES_H
#define SOCKETCAN_DEVICE_INTERFACE_NAMES_H

#include <functional>
#include <string>
#include <vector>

namespace socketcan_device {

inline constexpr int kMaxSocketCanDevices = 32;

struct InterfacePair {
    std::string channel[2];
};

struct InterfaceNames {
    std::vector<InterfacePair> devices;  // device K's pair; none when the setting was refused
    bool named = false;                  // the variable named them; else the default pairs
    std::string problem;                 // why the setting was refused; empty when it was taken
};

// value is the variable's text, or null when it is not set (then can0,can1
// only: default_pairs adds the pairs that exist). A name is 1 to 15
// characters (the kernel's limit) without '/', ':', ',', ';' or white space,
// and is not "." or ".."; every name of the list differs from every other;
// 1 to kMaxSocketCanDevices pairs.
InterfaceNames parse_interface_names(const char* value);

// Device 0, can0 and can1, then can(2K),can(2K+1) for K = 1, 2, ... while
// both exist (exists(name)), up to kMaxSocketCanDevices devices.
std::vector<InterfacePair> default_pairs(const std::function<bool(const std::string& name)>& exists);

}  // namespace socketcan_device

#endif
