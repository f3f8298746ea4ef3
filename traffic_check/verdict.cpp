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
            fail("rate refused: " + pelax::code_text(r.init_code[ch]) + " on " + channel[ch]);
            started = false;
        } else if (r.open_code[ch] != 0) {
            fail(channel[ch] + " did not start: " + pelax::code_text(r.open_code[ch]));
            started = false;
        }
    }
    for (int ch = 0; ch < 2; ++ch) {
        if (r.close_code[ch] != 0) fail(channel[ch] + " did not close: " + pelax::code_text(r.close_code[ch]));
    }
    if (!started) return verdict;  // nothing else means anything then

    for (int ch = 0; ch < 2; ++ch) add_call_failure_reason(r.call_failure[ch], channel[ch], verdict);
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
        if (dir.sent == 0 && !r.interrupted) {
            fail("nothing sent " + direction[d]);
        } else {
            add_stall_reason(channel[d], dir.sent, dir.refused_due, dir.queue_full_ns, verdict);
        }
    }
    for (int ch = 0; ch < 2; ++ch) add_error_reasons(r.errors[ch], channel[ch], verdict);
    return verdict;
}

void Verdict::fail(std::string reason) {
    pass = false;
    reasons.push_back(std::move(reason));
}

void add_call_failure_reason(const ChannelCallFailure& f, const std::string& channel, Verdict& verdict) {
    if (f.operation == nullptr) return;
    verdict.fail(f.code == pelax::kErrorInterfaceDown
                     ? channel + " went down"
                     : std::string(f.operation) + " on " + channel + " failed: " + pelax::code_text(f.code));
}

void add_error_reasons(const ChannelErrorResult& e, const std::string& channel, Verdict& verdict) {
    if (e.read_code != 0) {
        verdict.fail("error counters of " + channel + " could not be read: " + pelax::code_text(e.read_code));
        return;  // the figures below were never read
    }
    if (e.bus_offs > 0) verdict.fail("bus-off " + std::to_string(e.bus_offs) + "x on " + channel);
    if (e.highest_tec >= 128 && e.bus_offs == 0) {
        verdict.fail("no acknowledgement: TEC " + std::to_string(e.highest_tec) + " on " + channel);
    }
    if (e.overruns > 0) verdict.fail(frames(e.overruns) + "overrun on " + channel);
    if (e.final_tec != 0 || e.final_rec != 0) {
        verdict.fail("error counters not back at 0 on " + channel + ": TEC " + std::to_string(e.final_tec) + " REC " +
                     std::to_string(e.final_rec));
    }
}

std::string frames_text(uint64_t n) { return frames(n); }

void add_stall_reason(
    const std::string& channel, uint64_t sent, uint64_t refused_due, uint64_t queue_full_ns, Verdict& verdict) {
    const uint64_t due = sent + refused_due;
    if (double(refused_due) <= kMostRefusedShare * double(due)) return;
    verdict.fail(channel + " transmitted " + std::to_string(sent) + " of " + std::to_string(due) +
                 " frames due: transmit queue full for " + seconds_text(queue_full_ns));
}

}  // namespace traffic_check
