// The verdict on one bit rate: PASS when nothing was lost, duplicated,
// reordered or corrupted, everything drained, no channel went bus-off and
// the error counters are back at 0; otherwise FAIL with every reason named.
#ifndef TRAFFIC_CHECK_VERDICT_H
#define TRAFFIC_CHECK_VERDICT_H

#include <cstdint>
#include <string>
#include <vector>

#include "traffic_check/checked_frames.h"

namespace traffic_check {

struct DirectionResult {
    uint64_t sent = 0;
    SequenceCounts counts;
    bool drained = true;  // everything sent arrived, or was judged, before the drain ran out
};

// One channel's error picture over the rate.
struct ChannelErrorResult {
    int highest_tec = 0;
    int highest_rec = 0;
    int final_tec = 0;
    int final_rec = 0;
    uint32_t bus_offs = 0;  // times it went bus-off during the rate
    uint32_t overruns = 0;  // frames its receive FIFO dropped during the rate
    uint8_t last_error = 0; // pelax::LastError at the end of the rate
};

struct RateResult {
    uint32_t kbit = 0;
    int32_t init_code[2] = {0, 0};
    int32_t open_code[2] = {0, 0};
    DirectionResult direction[2];  // 0: can0 to can1, 1: can1 to can0
    ChannelErrorResult errors[2];
};

struct Verdict {
    bool pass = true;
    std::vector<std::string> reasons;  // empty when it passed
};

Verdict judge(const RateResult& result);

}  // namespace traffic_check

#endif
