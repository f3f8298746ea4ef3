/*
 * Works on a copy of the true error information, overlays the time-limited faults on it, and
 * remembers the last true counts between clear-on-read calls.
 */
#include "virtual_device/error_report_faults.h"

#include <algorithm>

namespace virtual_device {

namespace {

bool within(uint32_t ms, uint64_t since_start_ns) { return ms != 0 && since_start_ns < uint64_t{ms} * 1'000'000; }

}  // namespace

ErrorInfo ErrorReport::reported(const ErrorReportFaults& faults, const ErrorInfo& truth, uint64_t since_start_ns) {
    ErrorInfo info = truth;
    if (within(faults.passive_ms, since_start_ns)) {
        info.receive_error = std::max(info.receive_error, kPassiveRec);
        info.error_state = std::max(info.error_state, static_cast<uint8_t>(pelax::ErrorState::passive));
        info.last_error = static_cast<uint8_t>(pelax::LastError::crc);
    }
    // Runs after the passive fault, so with both in effect the state is bus_off while the raised
    // receive counter stays.
    if (within(faults.bus_off_state_ms, since_start_ns)) {
        info.error_state = static_cast<uint8_t>(pelax::ErrorState::bus_off);
    }
    // True overrun counts of 5, then 8, read as 5, then 3; a true count below the remembered one
    // reads as 0.
    if (faults.clear_on_read) {
        // The true counts only rise (they saturate), so the difference never wraps.
        info.overrun_count = static_cast<uint16_t>(truth.overrun_count - std::min(truth.overrun_count, overruns_read_));
        info.bus_off_count = static_cast<uint16_t>(truth.bus_off_count - std::min(truth.bus_off_count, bus_offs_read_));
        overruns_read_ = truth.overrun_count;
        bus_offs_read_ = truth.bus_off_count;
    }
    return info;
}

}  // namespace virtual_device
