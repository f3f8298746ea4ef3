/*
 * Turns the text of five environment variables into one LibrarySettings. A value that is not taken
 * leaves its default and adds a message to problems, and parsing goes on, so one start can report
 * several mistakes. The device count comes first, because the fault list is parsed into a vector
 * already sized to it.
 */
#include "virtual_device/library_settings.h"

#include <string>

#include "device/printable_text.h"
#include "virtual_device/device_faults.h"
#include "virtual_device/setting_words.h"

namespace virtual_device {

namespace {

// The number of devices, or 0 when the text is not one the library offers.
int device_count(const std::string& text) {
    // With one or two digits only, std::stoi can neither throw nor overflow. "07" gives 7, while
    // "007" and "-1" are refused.
    if (text.empty() || text.size() > 2 || text.find_first_not_of("0123456789") != std::string::npos) return 0;
    const int count = std::stoi(text);
    return count >= 1 && count <= kMaxVirtualDevices ? count : 0;
}

}  // namespace

LibrarySettings parse_library_settings(
    const char* trace, const char* bus_log, const char* faults, const char* echo_node, const char* devices) {
    LibrarySettings settings;
    if (devices != nullptr) {
        const std::string value = trim(devices);
        if (const int count = device_count(value)) {
            settings.devices = count;
            // Keeps one Faults entry per device, which set_up_bus relies on when it indexes by
            // device.
            settings.faults.resize(static_cast<size_t>(count));
        } else {
            settings.problems.push_back("PELAX_VIRTUAL_DEVICES: '" + pelax::printable_text(value) +
                                        "' is not a number of devices from 1 to " + std::to_string(kMaxVirtualDevices));
        }
    }
    if (echo_node != nullptr) {
        const std::string value = trim(echo_node);
        settings.echo_node = value == "1";
        // A blank value counts as 0 and gives no message, unlike an empty log path below.
        if (value != "1" && value != "0" && !value.empty()) {
            settings.problems.push_back("PELAX_ECHO_NODE: '" + pelax::printable_text(value) + "' is neither 1 nor 0");
        }
    }
    if (trace != nullptr) {
        settings.trace_path = trace;
        if (settings.trace_path.empty()) settings.problems.push_back("PELAX_TRACE is set but empty");
    }
    if (bus_log != nullptr) {
        settings.bus_log_path = bus_log;
        if (settings.bus_log_path.empty()) settings.problems.push_back("PELAX_BUS_LOG is set but empty");
    }
    if (faults != nullptr) parse_device_faults(faults, settings.faults, settings.problems);
    return settings;
}

}  // namespace virtual_device
