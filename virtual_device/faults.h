// The faults the virtual device injects (PELAX_FAULTS), every kind in one
// place: the list of kinds (kFaultKinds: what the parser takes, what its
// message names, what docs/virtual-device.md lists and describes, checked by
// faults_test.cpp), the parser, and where each acts:
//
//   OPERATION=CODE           OPERATION returns CODE and does nothing
//   OPERATION:CHANNEL=CODE   the same on one channel only
//                            (OPERATION with or without "PELAX_", e.g.
//                            OpenCAN:1=5; CODE a nonzero 32-bit integer)
//   unplugged, bit-errors:, drop:, duplicate:, corrupt:, fault-from:,
//   fault-until:             on the bus model (apply_bus_faults)
//   late:, stall:            in the library's receive and transmit calls
//   passive:, bus-off-state:, clear-on-read:
//                            in what PELAX_ReadErrorInfo reports
//                            (error_report_faults.h)
//
// The calls' faults are FaultsInCalls; the library shell asks it and keeps
// the lock, the checks and the entry points.
#ifndef VIRTUAL_DEVICE_FAULTS_H
#define VIRTUAL_DEVICE_FAULTS_H

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "device/device_library.h"
#include "device/operations.h"
#include "virtual_device/bus_model.h"
#include "virtual_device/error_report_faults.h"

namespace virtual_device {

using pelax::Operation;

struct ForcedResult {
    Operation op;
    int channel;  // -1: every channel
    int32_t code;
};

// Every fault given, per channel where it has one.
struct Faults {
    std::vector<ForcedResult> forced;
    bool unplugged = false;
    bool bit_errors[2] = {false, false};
    BusModel::ReceiveFault receive_faults[2];
    // The receive fault's window, in ms from each start (0: from the start, to the end).
    uint32_t receive_fault_from_ms[2] = {0, 0};
    uint32_t receive_fault_until_ms[2] = {0, 0};
    uint32_t stall_after[2] = {0, 0};  // 0: never stalls
    uint32_t late_ms[2] = {0, 0};      // 0: on time
    ErrorReportFaults error_reports[2];

    // The forced result for op on channel (-1 for operations without one).
    std::optional<int32_t> forced_result(Operation op, int channel) const;
    bool forces(Operation op) const;
};

// How a kind is written after its name.
enum class FaultForm {
    word,           // the name alone
    channel,        // NAME:CHANNEL
    channel_value,  // NAME:CHANNEL:N, N a whole number from 1
};

// What taking a fault into Faults found.
enum class FaultTaken { taken, receive_fault_already, other_value_already };

struct FaultKind {
    const char* name;
    FaultForm form;
    const char* written;  // as the documents write it, e.g. "late:CHANNEL:MS"
    FaultTaken (*take)(Faults& faults, int channel, uint32_t value);
};

// Every kind but OPERATION=CODE, in the order the documents give them.
extern const FaultKind kFaultKinds[];
extern const size_t kFaultKindCount;

// Reads PELAX_FAULTS' items, separated by commas, into faults; one message
// for each item not taken.
void parse_faults(const std::string& list, Faults& faults, std::vector<std::string>& problems);

// The bus model's share: unplugged, bit errors and the receive faults.
void apply_bus_faults(const Faults& faults, BusModel& bus);

// The faults that act in the library's calls: forced results, frames shown
// late, a transmit queue that stalls, and the error reports. REQUIRES:
// external synchronization (the library's lock).
class FaultsInCalls {
public:
    explicit FaultsInCalls(const Faults& faults) : faults_(faults) {}

    // The result forced on op for channel (-1: an operation without one);
    // 0 for none.
    int32_t forced(Operation op, int channel) const { return faults_.forced_result(op, channel).value_or(0); }
    bool forces(Operation op) const { return faults_.forces(op); }

    // A channel with a late fault: its frames come through this object,
    // not straight from the bus model.
    bool delivers_late(int channel) const { return faults_.late_ms[channel] != 0; }

    // The frames a started channel shows at now_ns, and the first of them.
    size_t frames_waiting(BusModel& bus, int channel, uint64_t now_ns);
    std::optional<ReceivedFrame> take_frame(BusModel& bus, int channel, uint64_t now_ns);

    // A transmit queue that took taken_since_start frames since the channel
    // started takes no more.
    bool transmit_stalled(int channel, uint64_t taken_since_start) const {
        return faults_.stall_after[channel] != 0 && taken_since_start >= faults_.stall_after[channel];
    }

    // What PELAX_ReadErrorInfo reports for the channel's true error
    // information, since_start_ns after the channel started.
    ErrorInfo reported(int channel, const ErrorInfo& truth, uint64_t since_start_ns) {
        return error_reports_[channel].reported(faults_.error_reports[channel], truth, since_start_ns);
    }

private:
    void move_late_frames(BusModel& bus, int channel);
    bool shows(int channel, const ReceivedFrame& frame, uint64_t now_ns) const;

    Faults faults_;
    // Received frames of a channel with a late fault, until they show.
    std::deque<ReceivedFrame> on_their_way_[2];
    ErrorReport error_reports_[2];
};

}  // namespace virtual_device

#endif
