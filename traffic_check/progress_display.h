// How far the check is, shown by a thread of its own so that an output
// that does not take it (Ctrl-S, a pipe nobody reads) holds up only that
// thread, never the sending and receiving: on a terminal a bar redrawn ten
// times a second, elsewhere a plain line every 10 s, so that a job that
// watches its output sees it live.
#ifndef TRAFFIC_CHECK_PROGRESS_DISPLAY_H
#define TRAFFIC_CHECK_PROGRESS_DISPLAY_H

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

namespace traffic_check {

// The bar: "  500 kbit/s [##########          ] 1059 and 1067 frames sent", in
// 80 columns.
std::string progress_bar(uint32_t kbit, double done, uint64_t sent0, uint64_t sent1);
// The plain line: "  500 kbit/s: 45 % done, 1059 and 1067 frames sent".
std::string progress_line(uint32_t kbit, double done, uint64_t sent0, uint64_t sent1);

class ProgressDisplay {
public:
    // A terminal that does not act on "\x1b[K" (erases_lines false) has the
    // bar cleared with spaces.
    ProgressDisplay(std::FILE* out, bool terminal, bool erases_lines = true)
            : out_(out), terminal_(terminal), erases_lines_(erases_lines) {}
    ~ProgressDisplay() { stop(); }
    ProgressDisplay(const ProgressDisplay&) = delete;
    ProgressDisplay& operator=(const ProgressDisplay&) = delete;

    // Shows the rate from now on.
    void start(uint32_t kbit);
    // From the sending loop: cheap, never waits.
    void update(double done, uint64_t sent0, uint64_t sent1);
    // Ends the display of the rate (the bar gives way to the next line).
    void stop();
    // The error of the display's last write that failed (EPIPE when the
    // reader has gone), else 0.
    int output_error() const { return output_error_.load(); }

private:
    void run();
    void show();
    void flush();

    std::FILE* out_;
    bool terminal_;
    bool erases_lines_;
    std::atomic<int> output_error_{0};
    uint32_t kbit_ = 0;
    std::atomic<uint32_t> done_per_mille_{0};
    std::atomic<uint64_t> sent_[2] = {0, 0};
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace traffic_check

#endif
