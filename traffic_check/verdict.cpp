#include "traffic_check/verdict.h"

#include <cstdio>

#include "device/error_codes.h"

namespace traffic_check {

namespace {

std::string frames(uint64_t n) { return std::to_string(n) + (n == 1 ? " frame " : " frames "); }

std::string seconds_text(uint64_t ns) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", double(ns) / 1e9);
    return text;
}

}  // namespace

uint64_t in_flight(const RateResult& r, int d) { return r.interrupted ? r.direction[d].counts.lost : 0; }

Verdict judge(const RateResult& r, const ChannelNames& names) {
    Verdict verdict;
    const auto fail = [&](std::string reason) {
        verdict.pass = false;
        verdict.reasons.push_back(std::move(reason));
    };
    const std::string* channel = names.name;
    const std::string direction[2] = {channel[0] + "->" + channel[1], channel[1] + "->" + channel[0]};
    if (r.interrupted) fail("interrupted");
    bool started = true;
    for (int ch = 0; ch < 2; ++ch) {
        if (r.init_code[ch] != 0) {
            fail("rate refused: code " + std::to_string(r.init_code[ch]) + " on " + channel[ch]);
            started = false;
        } else if (r.open_code[ch] != 0) {
            fail(channel[ch] + " did not start: code " + std::to_string(r.open_code[ch]));
            started = false;
        }
    }
    for (int ch = 0; ch < 2; ++ch) {
        if (r.close_code[ch] != 0) fail(channel[ch] + " did not close: code " + std::to_string(r.close_code[ch]));
    }
    if (!started) return verdict;  // nothing else means anything then

    for (int ch = 0; ch < 2; ++ch) {
        const ChannelCallFailure& f = r.call_failure[ch];
        if (f.operation == nullptr) continue;
        fail(f.code == pelax::kErrorInterfaceDown
                 ? channel[ch] + " went down"
                 : std::string(f.operation) + " on " + channel[ch] + " failed: code " + std::to_string(f.code));
    }
    for (int d = 0; d < 2; ++d) {
        const DirectionResult& dir = r.direction[d];
        const SequenceCounts& c = dir.counts;
        // Stopped early, what has not arrived is on its way: only what did
        // arrive is judged.
        if (c.lost > 0 && !r.interrupted) fail(frames(c.lost) + "lost " + direction[d]);
        if (c.duplicated > 0) fail(frames(c.duplicated) + "duplicated " + direction[d]);
        if (c.reordered > 0) fail(frames(c.reordered) + "out of order " + direction[d]);
        if (c.corrupted > 0) {
            fail(frames(c.corrupted) + "failed the check (corrupted, or another sender on 0x" +
                 (d == 0 ? "120" : "121") + ") " + direction[d]);
        }
        if (!dir.drained && !r.interrupted) fail("not drained " + direction[d]);
        const uint64_t due = dir.sent + dir.refused_due;
        if (dir.sent == 0 && !r.interrupted) {
            fail("nothing sent " + direction[d]);
        } else if (double(dir.refused_due) > kMostRefusedShare * double(due)) {
            fail(channel[d] + " transmitted " + std::to_string(dir.sent) + " of " + std::to_string(due) +
                 " frames due: transmit queue full for " + seconds_text(dir.queue_full_ns));
        }
    }
    for (int ch = 0; ch < 2; ++ch) {
        const ChannelErrorResult& e = r.errors[ch];
        if (e.read_code != 0) {
            fail("error counters of " + channel[ch] + " could not be read: code " + std::to_string(e.read_code));
            continue;  // the figures below were never read
        }
        if (e.bus_offs > 0) fail("bus-off " + std::to_string(e.bus_offs) + "x on " + channel[ch]);
        if (e.highest_tec >= 128 && e.bus_offs == 0) {
            fail("no acknowledgement: TEC " + std::to_string(e.highest_tec) + " on " + channel[ch]);
        }
        if (e.overruns > 0) fail(frames(e.overruns) + "overrun on " + channel[ch]);
        if (e.final_tec != 0 || e.final_rec != 0) {
            fail("error counters not back at 0 on " + channel[ch] + ": TEC " + std::to_string(e.final_tec) + " REC " +
                 std::to_string(e.final_rec));
        }
    }
    return verdict;
}

}  // namespace traffic_check
