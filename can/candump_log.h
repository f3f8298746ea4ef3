// The candump log format ("candump -l" and "-L"), written and read: one
// line per classical frame.
#ifndef CAN_CANDUMP_LOG_H
#define CAN_CANDUMP_LOG_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "can/frame_bits.h"

namespace can {

// One candump log line (no newline): "(SECONDS.MICROS) canN ID#DATA", N
// the channel (0 and up: a bus log names its third node, the echo node,
// can2), the identifier as 3 hex digits (8 when extended), "R" and its
// length (none when 0) for a remote frame: "123#R3", "123#R".
std::string candump_line(uint64_t wall_time_us, int channel, const CanFrame& frame);

// One line of that format read back: every line candump_line writes for a
// channel from 0 to 999999999, and what candump -l writes for classical
// frames on interfaces named canN; nothing when the line is not one.
struct CandumpEntry {
    uint64_t wall_time_us = 0;
    int channel = 0;  // N of canN
    CanFrame frame;
};
std::optional<CandumpEntry> parse_candump_line(std::string_view line);

}  // namespace can

#endif
