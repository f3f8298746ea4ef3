// The virtual device's settings, read from its environment once, when the
// library initialises:
//
//   PELAX_TRACE=FILE     every library call with time, thread, arguments and
//                        result. Polls that find nothing waiting are summed up
//                        into one line per run instead of one line each.
//   PELAX_BUS_LOG=FILE   every frame completed on the bus, in the candump log
//                        format: (1700000000.123456) can0 000#0100000000000000
//   PELAX_FAULTS=LIST    faults to inject, separated by commas: every kind,
//                        its form and where it acts in faults.h; an item
//                        ending in @K applies to device K, one without to
//                        device 0 (device_faults.h).
//   PELAX_VIRTUAL_DEVICES=N
//                        the library offers devices 0 to N-1 (1 to
//                        kMaxVirtualDevices; 1 when unset), each two channels
//                        on a bus of its own.
//   PELAX_ECHO_NODE=1    a third node on the bus, a remote device under test of
//                        the full-duplex echo test: it acknowledges every frame
//                        and answers each test frame (0x77) with 0x78 and every
//                        byte + 1 (can/link_test_frames.h), at the frame's bit
//                        rate. It answers nothing else, so a channel answering
//                        too (a second device under test) cannot start an
//                        endless exchange with it. 0 or unset: no such node.
//
// A bad value, or a fault given twice for one channel with another value,
// gives one message on standard error, and the library then refuses to open
// the device (library_setup.h).
#ifndef VIRTUAL_DEVICE_LIBRARY_SETTINGS_H
#define VIRTUAL_DEVICE_LIBRARY_SETTINGS_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "device/operations.h"
#include "virtual_device/faults.h"

namespace virtual_device {

using pelax::kOperationCount;
using pelax::Operation;
using pelax::operation_name;  // the operation's exported name, e.g. "PELAX_OpenCAN"

inline constexpr int kMaxVirtualDevices = 32;

struct LibrarySettings {
    std::string trace_path;
    std::string bus_log_path;
    int devices = 1;
    std::vector<Faults> faults = std::vector<Faults>(1);  // one per device
    bool echo_node = false;
    std::vector<std::string> problems;  // one message per value not taken
};

// Reads the variables' values; nullptr means unset.
LibrarySettings parse_library_settings(const char* trace, const char* bus_log, const char* faults,
    const char* echo_node = nullptr, const char* devices = nullptr);

}  // namespace virtual_device

#endif
