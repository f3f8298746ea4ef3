// The virtual device's settings, read from its environment once, when the
// library initialises:
//
//   PELAX_TRACE=FILE     every library call with time, thread, arguments and
//                        result. Polls that find nothing waiting are summed up
//                        into one line per run instead of one line each.
//   PELAX_BUS_LOG=FILE   every frame completed on the bus, in the candump log
//                        format: (1700000000.123456) can0 000#0100000000000000
//   PELAX_FAULTS=LIST    faults to inject, separated by commas:
//                          OPERATION=CODE          OPERATION returns CODE and does nothing
//                          OPERATION:CHANNEL=CODE  the same on one channel only
//                          unplugged               no frame is ever acknowledged
//                          bit-errors:CHANNEL      every frame the channel sends meets a
//                                                  bit error: it goes bus-off, recovers,
//                                                  and goes bus-off again
//                          drop:CHANNEL:N          every Nth frame the channel would
//                                                  receive is lost
//                          duplicate:CHANNEL:N     ... arrives twice
//                          corrupt:CHANNEL:N       ... arrives with a data bit flipped
//                                                  (one receive fault per channel)
//                          late:CHANNEL:MS         every frame the channel receives shows
//                                                  MS milliseconds after it was on the bus
//                                                  (a slow bridge; frames still on their
//                                                  way when the channel closes arrive once
//                                                  it is started again)
//                          stall:CHANNEL:N         after N frames taken since the channel
//                                                  started, its transmit queue takes no
//                                                  more: PELAX_Transmit's result word is 0
//                          passive:CHANNEL:MS      for MS ms from the channel's start its
//                                                  error information reads REC 140, error
//                                                  passive, last error CRC
//                          bus-off-state:CHANNEL:MS  for MS ms from the start its error
//                                                  state reads bus-off, the bus-off count
//                                                  unchanged
//                          clear-on-read:CHANNEL   each PELAX_ReadErrorInfo reports the
//                                                  overrun and bus-off counts since the read
//                                                  before and clears them
//                                                  (error_report_faults.h)
//                        OPERATION is the name with or without "PELAX_",
//                        e.g. OpenCAN:1=5. CODE is a nonzero 32-bit integer.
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
#include "virtual_device/bus_model.h"
#include "virtual_device/error_report_faults.h"

namespace virtual_device {

using pelax::kOperationCount;
using pelax::Operation;
using pelax::operation_name;  // the operation's exported name, e.g. "PELAX_OpenCAN"

struct ForcedResult {
    Operation op;
    int channel;  // -1: every channel
    int32_t code;
};

struct LibrarySettings {
    std::string trace_path;
    std::string bus_log_path;
    std::vector<ForcedResult> forced;
    bool unplugged = false;
    bool bit_errors[2] = {false, false};       // per channel
    BusModel::ReceiveFault receive_faults[2];  // per channel
    uint32_t stall_after[2] = {0, 0};          // per channel; 0: never stalls
    uint32_t late_ms[2] = {0, 0};              // per channel; 0: on time
    ErrorReportFaults error_reports[2];        // per channel
    bool echo_node = false;
    std::vector<std::string> problems;  // one message per value not taken

    // The forced result for op on channel (-1 for operations without one).
    std::optional<int32_t> forced_result(Operation op, int channel) const;
    bool forces(Operation op) const;
};

// Reads the variables' values; nullptr means unset.
LibrarySettings parse_library_settings(
    const char* trace, const char* bus_log, const char* faults, const char* echo_node = nullptr);

}  // namespace virtual_device

#endif
