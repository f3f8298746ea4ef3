// The arithmetic of a measurement row: pure functions of the counts the
// program shows and the frames the bus log holds (and the one reader of
// that log file).
#ifndef BENCH_MEASUREMENT_ROWS_H
#define BENCH_MEASUREMENT_ROWS_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "can/candump_log.h"

namespace measurement {

// Frames one channel sent that the other did not receive, by cause, as
// cansequence tells them apart: still in the sender's transmit queue when the
// run ended (never on the bus), or carried by the bus but dropped by the
// receiver (its receive FIFO full: an overrun).
struct Losses {
    long queued_at_end = 0;
    long overrun = 0;
};
Losses losses(long sent, long on_bus, long received);

// Percent of the bus time that frames of frame_bits bits in total took at
// kbit/s over seconds.
double bus_load_percent(uint64_t frame_bits, unsigned kbit, double seconds);

// Frames of this kind the bus carries per second at most, back to back.
double bus_limit_frames_per_s(unsigned kbit, const can::CanFrame& frame);

// Frames per second from the first to the last of the times (seconds);
// nothing for fewer than two or no time between them.
std::optional<double> frames_per_s(const std::vector<double>& times_s);

// What a bus log holds for the row: per channel the end times of its frames,
// the frames of any other node on the bus (the virtual bus's echo node,
// can2), the bits of all frames, and the lines that were no candump line.
struct LoggedBus {
    std::vector<double> times_s[2];
    long other_nodes = 0;
    uint64_t bits = 0;
    double first_s = -1;
    double last_s = 0;
    long unread_lines = 0;
};
void add_to(LoggedBus& bus, const can::CandumpEntry& entry);

// Every line of the bus log file at path; a line that is no candump line is
// counted in unread_lines.
LoggedBus read_bus_log(const std::string& path);

}  // namespace measurement

#endif
