/*
 * Turns the setting's text into pairs by splitting it at ';' and each part at ',', checking the
 * names as it goes. The first problem ends the parse with an empty device list, so a partly
 * accepted list is never returned. With no setting, parsing gives just the first pair, and
 * default_pairs builds the full list by probing.
 */
#include "socketcan_device/interface_names.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "device/printable_text.h"

namespace socketcan_device {
namespace {

constexpr size_t kMaxNameLength = 15;  // IFNAMSIZ less the terminating NUL

bool valid_name(std::string_view name) {
    if (name.empty() || name.size() > kMaxNameLength || name == "." || name == "..") return false;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        // A comma needs no test here, because the caller has already split at it. The unsigned
        // byte keeps isspace defined for values above 0x7f.
        if (c == '/' || c == ':' || c == ';' || std::isspace(byte) || byte < 0x21 || byte > 0x7e) return false;
    }
    return true;
}

// Marked as named with no devices, so the caller does not fall back to the default pairs.
InterfaceNames refused(std::string problem) {
    InterfaceNames names;
    names.named = true;
    names.problem = std::move(problem);
    return names;
}

InterfacePair numbered_pair(int device) {
    return InterfacePair{{"can" + std::to_string(2 * device), "can" + std::to_string(2 * device + 1)}};
}

// The text's parts between separators.
std::vector<std::string_view> split(std::string_view text, char separator) {
    // Empty parts are kept: "a,b;" gives "a,b" and "", so a trailing ';' is refused later as a
    // malformed pair. The parts are views into the caller's text.
    std::vector<std::string_view> parts;
    size_t begin = 0;
    for (size_t end; (end = text.find(separator, begin)) != std::string_view::npos; begin = end + 1)
        parts.push_back(text.substr(begin, end - begin));
    parts.push_back(text.substr(begin));
    return parts;
}

}  // namespace

InterfaceNames parse_interface_names(const char* value) {
    if (value == nullptr) return InterfaceNames{{numbered_pair(0)}, false, {}};
    const std::string_view text(value);
    const std::vector<std::string_view> pairs = split(text, ';');
    if (pairs.size() > static_cast<size_t>(kMaxSocketCanDevices)) {
        return refused("PELAX_SOCKETCAN: more than " + std::to_string(kMaxSocketCanDevices) + " pairs of interfaces");
    }
    InterfaceNames names;
    names.named = true;
    std::vector<std::string_view> seen;
    for (const std::string_view pair : pairs) {
        const std::vector<std::string_view> two = split(pair, ',');
        if (two.size() != 2) {
            return refused("PELAX_SOCKETCAN='" + pelax::printable_text(text) +
                           "' is not pairs of interface names like can0,can1 or can0,can1;can2,can3");
        }
        for (const std::string_view name : two) {
            if (!valid_name(name)) {
                return refused(
                    "PELAX_SOCKETCAN: '" + pelax::printable_text(name) + "' is not a network interface name");
            }
            // Tested before the search of earlier names; otherwise "can0,can0" would be reported
            // as one name used for two devices.
            if (two[0] == two[1]) {
                return refused("PELAX_SOCKETCAN: both channels name '" + pelax::printable_text(name) + "'");
            }
            if (std::find(seen.begin(), seen.end(), name) != seen.end()) {
                return refused("PELAX_SOCKETCAN: '" + pelax::printable_text(name) + "' is named for two devices");
            }
            seen.push_back(name);
        }
        names.devices.push_back(InterfacePair{{std::string(two[0]), std::string(two[1])}});
    }
    return names;
}

std::vector<InterfacePair> default_pairs(const std::function<bool(const std::string& name)>& exists) {
    std::vector<InterfacePair> pairs{numbered_pair(0)};
    // The list's size is the next device's number. A gap ends the search: with can0 to can3, can6
    // and can7 present, device 2 fails at can4 and two pairs are returned.
    while (pairs.size() < static_cast<size_t>(kMaxSocketCanDevices)) {
        InterfacePair next = numbered_pair(static_cast<int>(pairs.size()));
        if (!exists(next.channel[0]) || !exists(next.channel[1])) break;
        pairs.push_back(std::move(next));
    }
    return pairs;
}

}  // namespace socketcan_device
