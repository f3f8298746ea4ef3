#include "traffic_check/verdict.h"

namespace traffic_check {

namespace {

const char* const kChannel[2] = {"can0", "can1"};
const char* const kDirection[2] = {"can0\u2192can1", "can1\u2192can0"};

std::string frames(uint64_t n) { return std::to_string(n) + (n == 1 ? " frame " : " frames "); }

}  // namespace

Verdict judge(const RateResult& r) {
    Verdict verdict;
    const auto fail = [&](std::string reason) {
        verdict.pass = false;
        verdict.reasons.push_back(std::move(reason));
    };
    bool started = true;
    for (int ch = 0; ch < 2; ++ch) {
        if (r.init_code[ch] != 0) {
            fail("rate refused: code " + std::to_string(r.init_code[ch]) + " on " + kChannel[ch]);
            started = false;
        } else if (r.open_code[ch] != 0) {
            fail(std::string(kChannel[ch]) + " did not start: code " + std::to_string(r.open_code[ch]));
            started = false;
        }
    }
    if (!started) return verdict;  // nothing else means anything then

    for (int d = 0; d < 2; ++d) {
        const DirectionResult& dir = r.direction[d];
        const SequenceCounts& c = dir.counts;
        if (c.lost > 0) fail(frames(c.lost) + "lost " + kDirection[d]);
        if (c.duplicated > 0) fail(frames(c.duplicated) + "duplicated " + kDirection[d]);
        if (c.reordered > 0) fail(frames(c.reordered) + "out of order " + kDirection[d]);
        if (c.corrupted > 0) fail(frames(c.corrupted) + "corrupted " + kDirection[d]);
        if (!dir.drained) fail(std::string("not drained ") + kDirection[d]);
        if (dir.sent == 0) fail(std::string("nothing sent ") + kDirection[d]);
    }
    for (int ch = 0; ch < 2; ++ch) {
        const ChannelErrorResult& e = r.errors[ch];
        if (e.bus_offs > 0) fail("bus-off " + std::to_string(e.bus_offs) + "x on " + kChannel[ch]);
        if (e.highest_tec >= 128 && e.bus_offs == 0) {
            fail("no acknowledgement: TEC " + std::to_string(e.highest_tec) + " on " + kChannel[ch]);
        }
        if (e.overruns > 0) fail(frames(e.overruns) + "overrun on " + kChannel[ch]);
        if (e.final_tec != 0 || e.final_rec != 0) {
            fail("error counters not back at 0 on " + std::string(kChannel[ch]) + ": TEC " +
                 std::to_string(e.final_tec) + " REC " + std::to_string(e.final_rec));
        }
    }
    return verdict;
}

}  // namespace traffic_check
