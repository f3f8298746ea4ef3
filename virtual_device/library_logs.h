// The virtual device's two optional logs: the call trace and the bus log.
// Neither is thread-safe; the library writes them under its lock.
// Both are opened before the lock is taken, since opening may fail slowly.
#ifndef VIRTUAL_DEVICE_LIBRARY_LOGS_H
#define VIRTUAL_DEVICE_LIBRARY_LOGS_H

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "virtual_device/can_frame_bits.h"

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

// A log file that never blocks the library and never loses a line silently.
//
// Lines are appended (O_APPEND), each with one write() of the whole line, so
// two writers on one file (two programs, or one log file named twice) keep
// whole lines; a file that already holds lines keeps them. Opening never
// waits: a FIFO that nobody reads is refused. The first line that cannot be
// written (a full disk, a file size limit) prints one message naming the file
// and the error on the message stream; later ones are counted, and
// report_losses() says how many.
class FileLog {
public:
    explicit FileLog(std::FILE* messages = stderr) : messages_(messages) {}
    FileLog(const FileLog&) = delete;
    FileLog& operator=(const FileLog&) = delete;
    ~FileLog() { close(); }

    // Opens path for appending. Returns an empty string, or why it cannot be
    // opened (the log then stays closed).
    std::string open(const std::string& path);
    void close();  // reports losses not yet reported
    bool is_open() const { return fd_ >= 0; }
    const std::string& path() const { return path_; }

    void write_line(const std::string& line);
    uint64_t lines_lost() const { return lost_; }
    // One message with the lines lost since the last report, if any.
    void report_losses();

private:
    std::FILE* messages_;
    int fd_ = -1;
    std::string path_;
    uint64_t lost_ = 0;
    uint64_t reported_lost_ = 0;
};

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
