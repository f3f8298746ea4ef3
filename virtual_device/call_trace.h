// The virtual device's call trace, one of its two optional logs (the other,
// the bus log, is a FileLog of candump lines: can/candump_log.h). The
// library writes the trace under a lock of its own, the bus log under each
// device's (FileLog takes lines from several threads); their files are written by a thread of
// each log's own (file_log.h). Both are opened before any lock is taken,
// since opening may fail slowly.
#ifndef VIRTUAL_DEVICE_CALL_TRACE_H
#define VIRTUAL_DEVICE_CALL_TRACE_H

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "virtual_device/file_log.h"

namespace virtual_device {

// The call trace. Lines: "SECONDS.MICROS tTHREAD CALL = RESULT [DETAIL]".
// Runs of polls that found nothing waiting on a channel become one line
// "... PELAX_GetReceiveCount(1,DEVICE,CH) = 0 count=0 (xN)" written before
// the next other line.
class CallTrace {
public:
    std::string open(const std::string& path) { return log_.open(path); }
    bool is_open() const { return log_.is_open(); }
    const std::string& path() const { return log_.path(); }
    void close();
    // Hands over the pending poll line and returns once every line handed
    // over is in the file (or lost, and reported), so that a process that
    // ends by a signal right after leaves the whole trace.
    void flush();

    void call(uint64_t now_ns, int thread, const std::string& text);
    void empty_poll(uint64_t now_ns, int thread, int device, int channel);

private:
    void flush_polls();

    struct PollRun {
        uint64_t count = 0;
        uint64_t last_ns = 0;
        int thread = 0;
    };
    FileLog log_;
    std::vector<PollRun> polls_;  // per device and channel: 2 * device + channel
};

}  // namespace virtual_device

#endif
