// What a link test's run found on each channel, and the verdict on it:
// PASS when each role did its part of the protocol whole (below), the
// channels started and closed, and the error counters could be read and
// show no bus-off and are back at 0; otherwise FAIL with every reason named.
//
// - canfdtest host: frames were sent, the transmit queue took them, and every
//   one was answered once, in order, as the frame + 1; nothing else arrived.
// - canfdtest dut: test frames came, each with eight consecutive bytes and
//   the counter rising by one, and every one was answered; with its host in
//   the same process, every test frame the host sent came. Other frames are
//   answered too and counted, not judged.
// - cansequence send: frames were sent (all --count of them), and the
//   transmit queue took them.
// - cansequence receive: frames came, each once, in order, of one byte, none
//   missing (with --count, or its sender in the same process: all of them,
//   from 0). Other frames are counted, not judged.
// - A host or sender took at least kLeastLoadShare of the load asked.
#ifndef TRAFFIC_CHECK_ROLE_VERDICT_H
#define TRAFFIC_CHECK_ROLE_VERDICT_H

#include <cstdint>
#include <vector>

#include "traffic_check/latency_histogram.h"
#include "traffic_check/options.h"
#include "traffic_check/protocol_roles.h"
#include "traffic_check/time_line.h"
#include "traffic_check/verdict.h"

namespace traffic_check {

struct RoleFindings {
    int channel = 0;
    Role role = Role::echo_host;
    int32_t init_code = 0;
    int32_t open_code = 0;
    int32_t close_code = 0;
    RoleCounts counts;
    // Frames to send or receive (--count, or what the sender in this process
    // sent); a device under test: the test frames its host in this process
    // sent. 0: as many as the time allows.
    uint64_t expected = 0;
    uint64_t refused_due = 0;  // frames the pacing had due that the transmit queue would not take
    uint64_t queue_full_ns = 0;
    uint64_t behind_due = 0;  // frames due that the pacing skipped while the host was late
    // A host or sender: the share of the bus its own frames took while it
    // could send (a host's full window holds it back: not counted), and the
    // share asked of them.
    double load = 0;
    double load_asked = 0;
    uint64_t window_full_ns = 0;  // a host: time its window was full
    uint32_t window_widest = 0;   // a host: the most frames its window let be unanswered
    uint64_t sending_ns = 0;      // a host or sender: the time it could send, its window's full time included
    uint64_t unanswered = 0;      // a device under test's answers never handed over
    bool drained = true;          // everything awaited arrived before the drain ran out
    Latency latency;              // a host's round trip
    ChannelErrorResult errors;
    ChannelCallFailure call_failure;
};

struct LinkTestRate {
    uint32_t kbit = 0;
    std::vector<RoleFindings> channels;
    // A role that sends was stopped early (Ctrl-C): what is on its way is not lost.
    bool interrupted = false;
    // Roles that only answer or receive end on Ctrl-C as when their time is up.
    bool ended_by_signal = false;
    uint64_t checked_ns = 0;
    uint64_t drain_ns = 0;
    std::vector<TimeBucket> time_line;  // lanes and channels: those of `channels`, in order
};

Verdict judge_roles(const LinkTestRate& run, const ChannelNames& names = {});

}  // namespace traffic_check

#endif
