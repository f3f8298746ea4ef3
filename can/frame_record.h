// The device contract's FrameRecord as a classical CAN frame: the one
// conversion the tools and the device libraries share.
//
// A record that is not a classical frame is refused, never clamped: a
// length above 8, an identifier beyond its 11 (29) bits, a flag other than
// 0 or 1, a send type other than 0. A record comes from the program (a frame
// to send) or from a library the program did not write (a frame received);
// made to fit, a broken record would count as a good frame of another
// length or identifier, and a check would pass on what it never sent.
#ifndef CAN_FRAME_RECORD_H
#define CAN_FRAME_RECORD_H

#include <optional>

#include "can/classical_frame.h"
#include "device/device_library.h"

namespace can {

// A frame the record may stand for: send type 0, remote and extended flags
// 0 or 1, length 0 to 8, identifier within 11 bits (29 when extended).
bool is_classical_frame(const FrameRecord& record);

// The frame, or nothing when the record is not a classical frame. A remote
// frame carries no data, whatever the record's data bytes hold.
std::optional<CanFrame> frame_of_record(const FrameRecord& record);

}  // namespace can

#endif
