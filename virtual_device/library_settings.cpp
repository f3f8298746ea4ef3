#include "virtual_device/library_settings.h"

#include "device/printable_text.h"
#include "virtual_device/setting_words.h"

namespace virtual_device {

LibrarySettings parse_library_settings(
    const char* trace, const char* bus_log, const char* faults, const char* echo_node) {
    LibrarySettings settings;
    if (echo_node != nullptr) {
        const std::string value = trim(echo_node);
        settings.echo_node = value == "1";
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
    if (faults != nullptr) parse_faults(faults, settings.faults, settings.problems);
    return settings;
}

}  // namespace virtual_device
