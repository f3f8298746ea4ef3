// What waits to be written to the console, in order.
//
// The status lines (the status block, the closed line in its place, and the
// send-error line) come every cycle and are only worth seeing while they are
// fresh: when the output is behind, so that what already waits leaves no
// room for them, they are skipped and counted. Key confirmations and the end
// line are rare and always kept.
#ifndef TRAFFIC_OUTPUT_QUEUE_H
#define TRAFFIC_OUTPUT_QUEUE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace traffic {

enum class StatusLine { block, send_error };

// Status lines skipped since they were last reported.
struct SkippedLines {
    uint64_t blocks = 0;
    uint64_t send_error_lines = 0;
    bool any() const { return blocks != 0 || send_error_lines != 0; }
};

// About a dozen cycles of status lines: a terminal that reads never falls
// that far behind, one that stopped reading shows the cycles before it
// stopped, and then the current ones again.
constexpr size_t kStatusRoomBytes = 4096;

class OutputQueue {
public:
    explicit OutputQueue(size_t status_room = kStatusRoomBytes) : status_room_(status_room) {}

    // Queues a status line unless what waits leaves no room for it; then it
    // is counted as skipped. True when queued.
    bool offer(std::string_view text, StatusLine kind);
    // Queues text whatever waits.
    void put(std::string_view text);

    // Everything waiting, as one piece, and the queue empty again.
    std::string take();
    bool empty() const { return waiting_.empty(); }

    // The skips since the last call, and the count back to zero.
    SkippedLines take_skipped();

private:
    size_t status_room_;
    std::string waiting_;
    SkippedLines skipped_;
};

}  // namespace traffic

#endif
