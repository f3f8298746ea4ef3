/*
 * Sorts the items of a fault list by their "@K" ending into one text per device, then has
 * parse_faults() read each text into that device's entry. Both passes append their messages to
 * problems, and a rejected item does not stop the others.
 */
#include "virtual_device/device_faults.h"

#include "device/printable_text.h"
#include "virtual_device/setting_words.h"

namespace virtual_device {

namespace {

// K of "@K", or -1 when it is not a device of the library.
int device_of(const std::string& text, int devices) {
    // Digits only, at most three, so std::stoi neither throws nor sees a sign: "-1" and "1000" are
    // refused here, "02" is device 2.
    if (text.empty() || text.size() > 3 || text.find_first_not_of("0123456789") != std::string::npos) return -1;
    const int device = std::stoi(text);
    return device < devices ? device : -1;
}

}  // namespace

// faults must hold at least one entry, since an item without @ goes to lists[0].
void parse_device_faults(const std::string& list, std::vector<Faults>& faults, std::vector<std::string>& problems) {
    const int devices = static_cast<int>(faults.size());
    std::vector<std::string> lists(faults.size());
    for (const std::string& item : setting_items(list)) {
        const size_t at = item.rfind('@');
        const std::string fault = at == std::string::npos ? item : trim(item.substr(0, at));
        const int device = at == std::string::npos ? 0 : device_of(trim(item.substr(at + 1)), devices);
        const std::string echoed = "PELAX_FAULTS: '" + pelax::printable_text(item) + "'";
        if (device < 0) {
            problems.push_back(echoed + ": the device after @ must be 0 to " + std::to_string(devices - 1) +
                               " (PELAX_VIRTUAL_DEVICES=" + std::to_string(devices) + ")");
        } else if (fault.empty()) {
            problems.push_back(echoed + ": no fault before @");
        } else {
            // The comma keeps items apart: "drop:1:50@2,unplugged@2" leaves "drop:1:50,unplugged,"
            // for device 2.
            lists[static_cast<size_t>(device)] += fault + ",";
        }
    }
    for (size_t device = 0; device < faults.size(); ++device) {
        parse_faults(lists[device], faults[device], problems);
        // Looks at the parsed entry, so a device gets one message however many items named these
        // calls.
        if (device != 0 &&
            (faults[device].forces(Operation::LibraryInit) || faults[device].forces(Operation::LibraryDeinit))) {
            problems.push_back("PELAX_FAULTS: LibraryInit and LibraryDeinit are the library's calls, not device " +
                               std::to_string(device) + "'s: give them without @");
        }
    }
}

}  // namespace virtual_device
