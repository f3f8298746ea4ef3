/*
 * Reduces a candump log to per-channel times and a bit total, one parsed line at a time through
 * add_to, and holds the stateless formulas that turn such totals into losses, load and rates.
 */
#include "bench/measurement_rows.h"

#include <fstream>

#include "can/frame_bits.h"

namespace measurement {

Losses losses(long sent, long on_bus, long received) {
    Losses lost;
    // Clamped at zero: 98 sent against 100 on the bus gives 0, not -2.
    lost.queued_at_end = sent > on_bus ? sent - on_bus : 0;
    lost.overrun = on_bus > received ? on_bus - received : 0;
    return lost;
}

double bus_load_percent(uint64_t frame_bits, unsigned kbit, double seconds) {
    if (kbit == 0 || seconds <= 0) return 0;
    // At 500 kbit/s, 2 s hold 1,000,000 bits, so 250,000 bits give 25.
    return 100.0 * double(frame_bits) / (double(kbit) * 1000.0 * seconds);
}

double bus_limit_frames_per_s(unsigned kbit, const can::CanFrame& frame) {
    return double(kbit) * 1000.0 / double(can::frame_length_bits(frame));
}

std::optional<double> frames_per_s(const std::vector<double>& times_s) {
    // The size test must come first, since front and back need a non-empty vector.
    if (times_s.size() < 2 || times_s.back() <= times_s.front()) return std::nullopt;
    // Counts intervals, not frames: 101 times spanning 1 s give 100.
    return double(times_s.size() - 1) / (times_s.back() - times_s.front());
}

void add_to(LoggedBus& bus, const can::CandumpEntry& entry) {
    const double t = double(entry.wall_time_us) / 1e6;
    if (entry.channel == 0 || entry.channel == 1) {
        bus.times_s[entry.channel].push_back(t);
    } else {
        ++bus.other_nodes;
    }
    bus.bits += can::frame_length_bits(entry.frame);
    // A negative first_s means no frame yet, so only the first entry sets it.
    if (bus.first_s < 0) bus.first_s = t;
    bus.last_s = t;
}

LoggedBus read_bus_log(const std::string& path) {
    LoggedBus bus;
    // A log that cannot be opened yields no lines, so the result keeps its defaults, with
    // unread_lines 0.
    std::ifstream log(path);
    for (std::string line; std::getline(log, line);) {
        if (const auto entry = can::parse_candump_line(line)) {
            add_to(bus, *entry);
        } else {
            ++bus.unread_lines;
        }
    }
    return bus;
}

}  // namespace measurement
