// The verdict on one bit rate: PASS when every frame that was due went out
// and arrived once, in order and whole, the error counters could be read and
// show no bus-off and are back at 0, and both channels started and closed;
// otherwise FAIL with every reason named.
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
    // Time the pacing had a frame due that the transmit queue would not take,
    // and the frames that time stands for: a transmitter that stalls fails.
    uint64_t queue_full_ns = 0;
    uint64_t refused_due = 0;
};

// One channel's error picture over the rate.
struct ChannelErrorResult {
    int highest_tec = 0;
    int highest_rec = 0;
    int final_tec = 0;
    int final_rec = 0;
    uint32_t bus_offs = 0;   // times it went bus-off during the rate
    uint32_t overruns = 0;   // frames its receive FIFO dropped during the rate
    uint8_t last_error = 0;  // pelax::LastError at the end of the rate
    int32_t read_code = 0;   // the first failed PELAX_ReadErrorInfo's code, 0 when all were read
};

// The first failed frame operation on a channel.
struct ChannelCallFailure {
    const char* operation = nullptr;  // "PELAX_Transmit", ...; nullptr when none failed
    int32_t code = 0;
};

struct RateResult {
    uint32_t kbit = 0;
    int32_t init_code[2] = {0, 0};
    int32_t open_code[2] = {0, 0};
    int32_t close_code[2] = {0, 0};
    DirectionResult direction[2];  // 0: channel 0 to channel 1, 1: channel 1 to channel 0
    ChannelErrorResult errors[2];
    ChannelCallFailure call_failure[2];
    bool interrupted = false;  // stopped early: frames still on their way are in flight, not lost
};

// The channels as the device names them.
struct ChannelNames {
    std::string name[2] = {"can0", "can1"};
};

struct Verdict {
    bool pass = true;
    std::vector<std::string> reasons;  // empty when it passed

    void fail(std::string reason);
};

// Reasons every verdict gives for a channel: its first failed frame
// operation, and its error counters.
void add_call_failure_reason(const ChannelCallFailure& failure, const std::string& channel, Verdict& verdict);
void add_error_reasons(const ChannelErrorResult& errors, const std::string& channel, Verdict& verdict);
// A transmitter whose queue refused more than kMostRefusedShare of the frames due.
void add_stall_reason(
    const std::string& channel, uint64_t sent, uint64_t refused_due, uint64_t queue_full_ns, Verdict& verdict);
// "1 frame " or "N frames ".
std::string frames_text(uint64_t n);

// A direction whose transmit queue refused more than this share of the
// frames due has stalled.
constexpr double kMostRefusedShare = 0.05;

Verdict judge(const RateResult& result, const ChannelNames& names = {});

// The frames missing from a direction that stopped early: on their way
// when it stopped, not lost.
uint64_t in_flight(const RateResult& result, int direction);

}  // namespace traffic_check

#endif
