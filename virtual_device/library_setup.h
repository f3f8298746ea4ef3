// The virtual device's setup from its settings, at the library's first
// call, before its lock is taken: the logs opened (a log that cannot be
// opened is reported on `messages` and left off), one file named for both
// logs refused for the bus log, and each device's bus given its faults, its
// echo node and, with a bus log, an observer that writes each completed
// frame to it.
// A setting that was not taken is reported on `messages`, and the library
// then refuses PELAX_OpenDevice (device/error_codes.h, kErrorBadSetting):
// no run goes on without what was asked of it.
#ifndef VIRTUAL_DEVICE_LIBRARY_SETUP_H
#define VIRTUAL_DEVICE_LIBRARY_SETUP_H

#include <cstdint>
#include <cstdio>

#include "virtual_device/bus_model.h"
#include "virtual_device/call_trace.h"
#include "virtual_device/file_log.h"
#include "virtual_device/library_settings.h"

namespace virtual_device {

// The problems with the settings, one message each; true when there are none.
bool report_problems(const LibrarySettings& settings, std::FILE* messages);

// True when every log asked for is open.
bool open_logs(const LibrarySettings& settings, CallTrace& trace, FileLog& bus_log, std::FILE* messages);

// N of the "canN" that names a node of a device's bus in the bus log and
// the trace: channel C of device K is can(2K+C), so that with one device
// its channels stay can0 and can1; the echo node of device K comes after
// every device's channels, can(2*devices+K) (can2 with one device).
int log_channel(int device, int node, int devices);

// Sets up device's bus. wall_base_us: the wall clock at the bus model's
// time 0, for the bus log's time stamps.
void set_up_bus(
    const LibrarySettings& settings, BusModel& bus, FileLog& bus_log, uint64_t wall_base_us, int device = 0);

}  // namespace virtual_device

#endif
