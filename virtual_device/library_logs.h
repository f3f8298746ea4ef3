// The virtual device's two optional logs: the call trace and the bus log.
// The library writes both under its lock; their files are written by a
// thread of each log's own (file_log.h). Both are opened before the lock is
// taken, since opening may fail slowly.
#ifndef VIRTUAL_DEVICE_LIBRARY_LOGS_H
#define VIRTUAL_DEVICE_LIBRARY_LOGS_H

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "virtual_device/can_frame_bits.h"
#include "virtual_device/file_log.h"

namespace virtual_device {

// One candump log line (no newline): "(SECONDS.MICROS) canN ID#DATA", the
// identifier as 3 hex digits (8 when extended), "R" and its length (none
// when 0) for a remote frame: "123#R3", "123#R".
std::string candump_line(uint64_t wall_time_us, int channel, const CanFrame& frame);

// One line of that format read back (what candump_line writes, and what
// candump -l writes for classical frames on can0 or can1); nothing when the
// line is not one.
struct CandumpEntry {
    uint64_t wall_time_us = 0;
    int channel = 0;
    CanFrame frame;
};
std::optional<CandumpEntry> parse_candump_line(std::string_view line);

// The call trace. Lines: "SECONDS.MICROS tTHREAD CALL = RESULT [DETAIL]".
// Runs of polls that found nothing waiting on a channel become one line
// "... PELAX_GetReceiveCount(1,0,CH) = 0 count=0 (xN)" written before the
// next other line.
class CallTrace {
public:
    std::string open(const std::string& path) { return log_.open(path); }
    bool is_open() const { return log_.is_open(); }
    const std::string& path() const { return log_.path(); }
    void close();
    // Writes the pending poll line and reports lost lines.
    void flush();

    void call(uint64_t now_ns, int thread, const std::string& text);
    void empty_poll(uint64_t now_ns, int thread, int channel);

private:
    void flush_polls();

    struct PollRun {
        uint64_t count = 0;
        uint64_t last_ns = 0;
        int thread = 0;
    };
    FileLog log_;
    PollRun polls_[2];
};

}  // namespace virtual_device

#endif
