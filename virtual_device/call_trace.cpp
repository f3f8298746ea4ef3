/*
 * Writes trace lines through log_ and folds empty polls into one counted line per device and
 * channel. The pending counts go out ahead of the next call line, a flush or a close, so none is
 * left behind.
 */
#include "virtual_device/call_trace.h"

#include <cinttypes>

namespace virtual_device {

namespace {

std::string time_text(uint64_t us) {
    char text[32];
    // The fraction is padded to six digits: 1500000 us gives "1.500000", and 42 us gives
    // "0.000042".
    std::snprintf(text, sizeof text, "%" PRIu64 ".%06" PRIu64, us / 1000000, us % 1000000);
    return text;
}

}  // namespace

void CallTrace::flush() {
    flush_polls();
    log_.flush();
    log_.report_losses();
}

void CallTrace::close() {
    flush_polls();
    log_.close();
}

void CallTrace::call(uint64_t now_ns, int thread, const std::string& text) {
    if (!log_.is_open()) return;
    flush_polls();
    log_.write_line(time_text(now_ns / 1000) + " t" + std::to_string(thread) + " " + text);
}

void CallTrace::empty_poll(uint64_t now_ns, int thread, int device, int channel) {
    if (!log_.is_open()) return;
    // Device 1, channel 1 is place 3. flush_polls() undoes this with / 2 and % 2, so the channel
    // must be 0 or 1.
    const size_t place = 2 * static_cast<size_t>(device) + static_cast<size_t>(channel);
    if (polls_.size() <= place) polls_.resize(place + 1);
    PollRun& run = polls_[place];
    ++run.count;
    run.last_ns = now_ns;
    run.thread = thread;
}

void CallTrace::flush_polls() {
    for (size_t place = 0; place < polls_.size(); ++place) {
        PollRun& run = polls_[place];
        if (run.count == 0) continue;
        log_.write_line(time_text(run.last_ns / 1000) + " t" + std::to_string(run.thread) +
                        " PELAX_GetReceiveCount(1," + std::to_string(place / 2) + "," + std::to_string(place % 2) +
                        ") = 0 count=0 (x" + std::to_string(run.count) + ")");
        // Zeroing the count keeps the run from being written again.
        run = PollRun{};
    }
}

}  // namespace virtual_device
