/*
 * Copies the bus model's values into the two flat records handed to the program, zeroing each
 * record whole before setting its fields.
 */
#include "virtual_device/frame_records.h"

#include <cstring>

#include "device/record_fields.h"

namespace virtual_device {

FrameRecord record_from_frame(const ReceivedFrame& received, uint64_t channel_start_ns) {
    FrameRecord record;
    std::memset(&record, 0, sizeof record);
    record.id = received.frame.id;
    record.time_stamp = pelax::time_stamp_since(received.time_ns, channel_start_ns);
    record.remote_flag = received.frame.remote ? 1 : 0;
    record.extern_flag = received.frame.extended ? 1 : 0;
    record.data_len = received.frame.dlc;
    // Copies the whole array whatever the length field says, so bytes past data_len are those of
    // the frame's own array.
    std::memcpy(record.data, received.frame.data, sizeof record.data);
    return record;
}

ErrorInfo error_info_of(
    const ErrorCounters& counters, LastError last_error, uint32_t overruns, uint32_t bus_off_count) {
    ErrorInfo info;
    std::memset(&info, 0, sizeof info);
    info.error_state = static_cast<uint8_t>(counters.state());
    info.last_error = static_cast<uint8_t>(last_error);
    info.overrun_count = pelax::saturated<uint16_t>(overruns);
    // Saturating keeps a high count high: 256 becomes 255, where a plain cast to 8 bits would give
    // 0 and look like an error-free channel.
    info.receive_error = pelax::saturated<uint8_t>(static_cast<uint64_t>(counters.rec()));
    info.send_error = pelax::saturated<uint8_t>(static_cast<uint64_t>(counters.tec()));
    info.bus_off_count = pelax::saturated<uint16_t>(bus_off_count);
    return info;
}

}  // namespace virtual_device
