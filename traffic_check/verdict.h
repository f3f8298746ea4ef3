// The verdict on one bit rate: PASS when every frame that was due went out
// and arrived once, in order and whole, the host kept the load asked, the
// error counters could be read and show no bus-off, no error-passive level
// on either counter or in the error state, and are back at 0, and both
// channels started and closed; otherwise FAIL with every reason named, the
// cause first (see Cause).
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
    // Frames due that the pacing skipped while the host was late (stopped,
    // starved of the processor, held up in a call): see frames_skipped().
    uint64_t behind_due = 0;
    double load = 0;        // share of the bus the direction took while sending
    double load_asked = 0;  // the direction's share of the load asked
};

// One channel's error picture over the rate.
// A count of the device (bus-offs, overruns) that went down between two
// reads during the rate: cleared on read, or reset. What it counted then is
// not known, and no difference is taken across the fall.
struct CountFall {
    bool fell = false;  // the first fall, when there was one
    uint32_t from = 0;
    uint32_t to = 0;
};

struct ChannelErrorResult {
    int highest_tec = 0;
    int highest_rec = 0;
    int final_tec = 0;
    int final_rec = 0;
    uint32_t bus_offs = 0;    // times it went bus-off during the rate (the rises of its count)
    uint32_t overruns = 0;    // frames its receive FIFO dropped during the rate (the rises of its count)
    uint8_t last_error = 0;   // pelax::LastError at the end of the rate
    int32_t read_code = 0;    // the first failed PELAX_ReadErrorInfo's code, 0 when all were read
    uint8_t worst_state = 0;  // the highest pelax::ErrorState any read reported
    // The last error the device named (pelax::LastError, not none) while the
    // channel was error passive or bus-off by its counters or its state;
    // 0 when it named none then.
    uint8_t passive_last_error = 0;
    CountFall bus_off_fall;
    CountFall overrun_fall;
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

// What a reason is, in the order the reasons are given: what stopped the
// check from checking or a call that failed, the error states, the missing
// acknowledgement, what the frames showed, and last what follows from a
// cause (frames lost, not drained, a full transmit queue).
enum class Cause {
    call,           // bring-up, a failed call, an interrupted or short-changed check
    bus_off,        // by the count or by the error state
    error_passive,  // by a counter or by the error state
    acknowledgement,
    finding,      // duplicated, out of order, corrupted, overrun, a count that fell, ...
    consequence,  // lost, not drained, transmit queue full, nothing sent, counters not back at 0
};

struct Verdict {
    bool pass = true;
    // Empty when it passed; after order(), by Cause, and each consequence
    // folded into the first reason that explains it: one on its channel,
    // else the first of all.
    std::vector<std::string> reasons;

    void fail(std::string reason);  // a finding
    // explains: the cause accounts for consequences (a channel that failed a
    // call, is in an error state, gets no acknowledgement, overran).
    // channel: the channel it is about (a direction's sender), or empty.
    void fail(Cause cause, std::string reason, bool explains = false, std::string channel = {});
    // Orders the reasons and folds the consequences; once, after the last fail().
    void order();

private:
    struct Found {
        Cause cause;
        std::string text;
        bool explains;
        std::string channel;
    };
    std::vector<Found> found_;
};

// Reasons every verdict gives for a channel: its first failed frame
// operation, and its error counters.
void add_call_failure_reason(const ChannelCallFailure& failure, const std::string& channel, Verdict& verdict);
void add_error_reasons(const ChannelErrorResult& errors, const std::string& channel, Verdict& verdict);
// A transmitter whose queue refused more than kMostRefusedShare of the frames due.
void add_stall_reason(
    const std::string& channel, uint64_t sent, uint64_t refused_due, uint64_t queue_full_ns, Verdict& verdict);
// What a sender sent, and what it was asked to: the load it took and the
// frames due that it did not send, late or refused by the queue.
struct SendingPace {
    double load = 0;
    double load_asked = 0;  // 0: not judged
    uint64_t behind_due = 0;
    uint64_t refused_due = 0;
};
// A sender that took less than kLeastLoadShare of the load asked because
// the host fell behind (a queue that refused is add_stall_reason's): the
// check did not check what was asked. `where` names the channel or direction.
void add_load_reason(const SendingPace& pace, const std::string& where, Verdict& verdict);
// "1 frame " or "N frames ".
std::string frames_text(uint64_t n);

// A direction whose transmit queue refused more than this share of the
// frames due has stalled.
constexpr double kMostRefusedShare = 0.05;
// A sender must take at least this share of the load asked.
constexpr double kLeastLoadShare = 0.9;

Verdict judge(const RateResult& result, const ChannelNames& names = {});

// The frames missing from a direction that stopped early: on their way
// when it stopped, not lost.
uint64_t in_flight(const RateResult& result, int direction);

}  // namespace traffic_check

#endif
