// The virtual device's two optional logs: the call trace and the bus log.
// Neither is thread-safe; the library writes them under its lock.
#ifndef VIRTUAL_DEVICE_LIBRARY_LOGS_H
#define VIRTUAL_DEVICE_LIBRARY_LOGS_H

#include <cstdint>
#include <cstdio>
#include <string>

#include "virtual_device/can_frame_bits.h"

namespace vcan {

// One candump log line (no newline): "(SECONDS.MICROS) canN ID#DATA", the
// identifier as 3 hex digits (8 when extended), "R" for a remote frame.
std::string candump_line(uint64_t wall_time_us, int channel, const CanFrame& frame);

class FileLog {
public:
    FileLog() = default;
    FileLog(const FileLog&) = delete;
    FileLog& operator=(const FileLog&) = delete;
    ~FileLog() { close(); }

    // Opens path for writing, truncating it. Returns false (and stays closed)
    // when it cannot be opened.
    bool open(const std::string& path);
    void close();
    bool is_open() const { return file_ != nullptr; }
    void write_line(const std::string& line);
    void flush();

private:
    std::FILE* file_ = nullptr;
};

// The call trace. Lines: "SECONDS.MICROS tTHREAD CALL = RESULT [DETAIL]".
// Runs of polls that found nothing waiting on a channel become one line
// "... PELAX_GetReceiveCount(1,0,CH) = 0 count=0 (xN)" written before the
// next other line.
class CallTrace {
public:
    bool open(const std::string& path) { return log_.open(path); }
    bool is_open() const { return log_.is_open(); }
    void close();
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

}  // namespace vcan

#endif
