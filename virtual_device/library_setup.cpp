/*
 * Applies the parsed settings: reports the bad ones, opens the logs and prepares each device's
 * bus. Failures are printed and returned as false instead of stopping the setup, so the caller can
 * combine the results and refuse the device later. open_logs must run before set_up_bus, which
 * attaches the log observer only if the bus log is already open.
 */
#include "virtual_device/library_setup.h"

#include <filesystem>
#include <functional>
#include <string>
#include <system_error>

#include "can/candump_log.h"
#include "device/error_codes.h"
#include "device/printable_text.h"
#include "virtual_device/echo_node.h"

namespace virtual_device {

namespace {

// What follows each message about a setting that was not taken.
const std::string kRefused = "the device will not open: " + pelax::code_text(pelax::kErrorBadSetting);

// True when the log is open, or none was asked for.
bool open_log(const char* variable, const std::string& path, const char* what,
    const std::function<std::string(const std::string&)>& open, std::FILE* messages) {
    if (path.empty()) return true;
    const std::string problem = open(path);
    if (problem.empty()) return true;
    std::fprintf(messages, "PELAXx64: %s: cannot write the %s to '%s': %s; %s\n", variable, what,
        pelax::printable_text(path).c_str(), problem.c_str(), kRefused.c_str());
    return false;
}

}  // namespace

bool report_problems(const LibrarySettings& settings, std::FILE* messages) {
    for (const std::string& problem : settings.problems)
        std::fprintf(messages, "PELAXx64: %s; %s\n", problem.c_str(), kRefused.c_str());
    return settings.problems.empty();
}

bool open_logs(const LibrarySettings& settings, CallTrace& trace, FileLog& bus_log, std::FILE* messages) {
    // Both logs are tried before the results are combined, so a trace that fails does not hide a
    // failing bus log.
    const bool trace_open = open_log(
        "PELAX_TRACE", settings.trace_path, "trace", [&](const std::string& p) { return trace.open(p); }, messages);
    const bool bus_log_open = open_log(
        "PELAX_BUS_LOG", settings.bus_log_path, "bus log", [&](const std::string& p) { return bus_log.open(p); },
        messages);
    // One file named for both logs would mix two formats in one file.
    std::error_code error;
    // Compares the files themselves, not the spelling, so "a.log" and "./a.log" match. With the
    // error argument a failed comparison does not throw; it returns false and both logs stay on.
    if (trace.is_open() && bus_log.is_open() && std::filesystem::equivalent(trace.path(), bus_log.path(), error)) {
        std::fprintf(messages, "PELAXx64: PELAX_BUS_LOG names the file of PELAX_TRACE ('%s'); the bus log is off; %s\n",
            pelax::printable_text(bus_log.path()).c_str(), kRefused.c_str());
        bus_log.close();
        return false;
    }
    return trace_open && bus_log_open;
}

int log_channel(int device, int node, int devices) {
    // With 3 devices, channel 0 of device 1 is can2, and the echo node of device 1 is can7
    // (2*3+1), past the last channel, can5.
    return node < BusModel::kNodes ? BusModel::kNodes * device + node : BusModel::kNodes * devices + device;
}

void set_up_bus(const LibrarySettings& settings, BusModel& bus, FileLog& bus_log, uint64_t wall_base_us, int device) {
    apply_bus_faults(settings.faults[static_cast<size_t>(device)], bus);
    if (settings.echo_node) bus.set_responder(echo_test_answer);
    if (bus_log.is_open()) {
        const int devices = settings.devices;
        // The log is captured by reference and must outlive the observer; the numbers are copied,
        // so the settings need not.
        bus.set_observer([&bus_log, wall_base_us, device, devices](int sender, const CanFrame& frame, uint64_t end_ns) {
            bus_log.write_line(
                can::candump_line(wall_base_us + end_ns / 1000, log_channel(device, sender, devices), frame));
        });
    }
}

}  // namespace virtual_device
