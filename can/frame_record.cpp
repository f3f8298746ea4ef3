/*
 * Converts a device record into a CanFrame by testing its fields first and copying only once they
 * pass, so the copy needs no masking.
 */
#include "can/frame_record.h"

namespace can {

bool is_classical_frame(const FrameRecord& record) {
    if (record.send_type != 0 || record.remote_flag > 1 || record.extern_flag > 1) return false;
    if (record.data_len > kMaxDataLength) return false;
    return record.id <= id_mask(record.extern_flag == 1);
}

std::optional<CanFrame> frame_of_record(const FrameRecord& record) {
    if (!is_classical_frame(record)) return std::nullopt;
    CanFrame frame;
    frame.extended = record.extern_flag == 1;
    frame.id = record.id;
    frame.remote = record.remote_flag == 1;
    frame.dlc = record.data_len;
    if (!frame.remote) {
        // The check above held data_len to 8, so i stays inside the frame's data.
        for (uint8_t i = 0; i < frame.dlc; ++i) frame.data[i] = record.data[i];
    }
    return frame;
}

}  // namespace can
