#include "socketcan_device/interface_names.h"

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
        if (c == '/' || c == ':' || std::isspace(byte) || byte < 0x21 || byte > 0x7e) return false;
    }
    return true;
}

InterfaceNames refused(std::string problem) {
    InterfaceNames names;
    names.problem = std::move(problem);
    return names;
}

}  // namespace

InterfaceNames parse_interface_names(const char* value) {
    if (value == nullptr) return InterfaceNames{{"can0", "can1"}, {}};
    const std::string_view text(value);
    const size_t comma = text.find(',');
    if (comma == std::string_view::npos || text.find(',', comma + 1) != std::string_view::npos) {
        return refused(
            "PELAX_SOCKETCAN='" + pelax::printable_text(text) + "' is not two interface names like can0,can1");
    }
    const std::string_view first = text.substr(0, comma);
    const std::string_view second = text.substr(comma + 1);
    for (const std::string_view name : {first, second}) {
        if (!valid_name(name)) {
            return refused("PELAX_SOCKETCAN: '" + pelax::printable_text(name) + "' is not a network interface name");
        }
    }
    if (first == second) return refused("PELAX_SOCKETCAN: both channels name '" + pelax::printable_text(first) + "'");
    return InterfaceNames{{std::string(first), std::string(second)}, {}};
}

}  // namespace socketcan_device
