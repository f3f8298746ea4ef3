/*
 * Joins waiting text into one string, which take() hands over whole while leaving an empty one.
 */
#include "traffic/output_queue.h"

#include <utility>

namespace traffic {

bool OutputQueue::offer(std::string_view text, StatusLine kind) {
    // With 4096 bytes of room and 4000 waiting, 96 bytes still fit; 97 are skipped and counted.
    if (waiting_.size() + text.size() > status_room_) {
        ++(kind == StatusLine::block ? skipped_.blocks : skipped_.send_error_lines);
        return false;
    }
    waiting_.append(text);
    return true;
}

void OutputQueue::put(std::string_view text) { waiting_.append(text); }

std::string OutputQueue::take() { return std::exchange(waiting_, std::string()); }

SkippedLines OutputQueue::take_skipped() { return std::exchange(skipped_, SkippedLines{}); }

}  // namespace traffic
