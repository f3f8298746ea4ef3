// When a run's drain ends. Once nothing more is awaited it goes on for a
// settle time, so that a copy following the last frame (a duplicating
// bridge) or a late answer is still counted; should something be awaited
// again meanwhile, the settle time starts afresh. It never outlasts its
// bound.
#ifndef TRAFFIC_CHECK_DRAIN_RULE_H
#define TRAFFIC_CHECK_DRAIN_RULE_H

#include <cstdint>

namespace traffic_check {

class DrainRule {
public:
    DrainRule(uint64_t start_ns, uint64_t bound_ns, uint64_t settle_ns)
            : end_ns_(start_ns + bound_ns), settle_ns_(settle_ns) {}

    // Whether to go on at now_ns; `settled`: nothing is awaited now.
    bool go_on(uint64_t now_ns, bool settled);

private:
    uint64_t end_ns_;
    uint64_t settle_ns_;
    uint64_t settled_until_ns_ = 0;  // 0: not settled
};

// The settle time at a bit rate: `frames` of the longest classical frame,
// and never less than 100 ms.
uint64_t settle_ns(uint32_t bitrate, uint32_t frames);

}  // namespace traffic_check

#endif
