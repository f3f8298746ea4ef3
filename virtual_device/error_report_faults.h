// Faults in what a channel's error information reports, as real devices
// have them (PELAX_FAULTS, library_settings.h):
//
// - passive: for a while from the channel's start, the receive error
//   counter reads kPassiveRec, the state error passive and the last error
//   CRC, as on a bus where another node sends frames this one finds broken;
//   then the counters as they are.
// - bus-off state: for a while from the start, the state reads bus-off
//   while the bus-off count stays as it is.
// - clear on read: each read reports the overrun and bus-off counts since
//   the read before, and clears them, so they fall as they are read.
#ifndef VIRTUAL_DEVICE_ERROR_REPORT_FAULTS_H
#define VIRTUAL_DEVICE_ERROR_REPORT_FAULTS_H

#include <cstdint>

#include "device/device_library.h"

namespace virtual_device {

struct ErrorReportFaults {
    uint32_t passive_ms = 0;        // 0: none
    uint32_t bus_off_state_ms = 0;  // 0: none
    bool clear_on_read = false;
};

inline constexpr uint8_t kPassiveRec = 140;

// One channel's reports: what a read returns for the channel's true error
// information, since_start_ns after the channel started.
class ErrorReport {
public:
    ErrorInfo reported(const ErrorReportFaults& faults, const ErrorInfo& truth, uint64_t since_start_ns);

private:
    uint16_t overruns_read_ = 0;  // clear on read: the true counts at the last read
    uint16_t bus_offs_read_ = 0;
};

}  // namespace virtual_device

#endif
