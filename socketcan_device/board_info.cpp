/*
 * Fills the board record from two interface names and looks up what the running system knows about
 * them. board_info_for() takes the lookup as a function, so the text can be composed without
 * touching the system; describe_interface() is such a lookup, asking sysfs first and netlink
 * second. kernel_version() packs the release number into the 16 bits the record has for it.
 */
#include "socketcan_device/board_info.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "socketcan_device/can_link.h"

namespace socketcan_device {

namespace {

std::string name_or_none(const std::string& name) { return name.empty() ? "(none)" : name; }

}  // namespace

BoardInfo board_info_for(
    const std::string& name0, const std::string& name1, const DescribeInterface& describe, uint16_t version) {
    BoardInfo info;
    std::memset(&info, 0, sizeof info);
    info.dr_Version = version;
    info.can_Num = pelax::kChannelCount;
    const auto described = [&](const std::string& name) { return name.empty() ? name_or_none(name) : describe(name); };
    std::string type = "SocketCAN: " + described(name0) + ", " + described(name1);
    if (type.size() > sizeof info.str_hw_Type) type = "SocketCAN: " + name_or_none(name0) + ", " + name_or_none(name1);
    // A text as long as the field or longer fills it with no terminating NUL; a shorter one is
    // followed by the zeros from the memset.
    std::memcpy(info.str_hw_Type, type.data(), std::min(type.size(), sizeof info.str_hw_Type));
    return info;
}

std::string describe_interface(const std::string& name) {
    char target[256] = {};
    const std::string link_path = "/sys/class/net/" + name + "/device/driver";
    const ssize_t length = readlink(link_path.c_str(), target, sizeof target - 1);
    if (length > 0) {
        // readlink() adds no terminator, so the string is built from the returned length; the
        // driver name is what follows the last slash.
        const std::string path(target, static_cast<size_t>(length));
        return name + " (" + path.substr(path.rfind('/') + 1) + ")";
    }
    // sysfs gives no driver link both for a virtual interface and for a name that does not exist;
    // the netlink query tells the two apart.
    LinkStatus link;
    if (read_link(name, link) != 0) return name + " (missing)";
    return name + " (" + (link.kind.empty() ? "no driver" : link.kind) + ")";
}

uint16_t kernel_version() {
    utsname names;
    unsigned major = 0, minor = 0;
    if (uname(&names) != 0 || std::sscanf(names.release, "%u.%u", &major, &minor) != 2) return 0;
    // Release "5.15.0" gives 0x050f; each part keeps its low 8 bits only.
    return static_cast<uint16_t>(((major & 0xff) << 8) | (minor & 0xff));
}

}  // namespace socketcan_device
