/*
 * Turns the figures measured over one rate into a pass or a list of reasons for failing. judge()
 * walks the result in a set order, calls first, then directions, then error counters, and hands
 * each reason to Verdict::fail(), which only collects it. Verdict::order() then sorts the
 * collected reasons by cause, folds the consequences into what explains them and writes the public
 * list, so it has to run after the last fail(). The add_... functions each judge one aspect and
 * add nothing when it is in order; they need only a Verdict to write to, so they also work without
 * judge().
 */
#include "traffic_check/verdict.h"

#include <algorithm>
#include <cstdio>

#include "device/device_library.h"
#include "device/error_codes.h"

namespace traffic_check {

namespace {

// Ends in a space, so callers append the next word directly: "1 frame lost can0->can1".
std::string frames(uint64_t n) { return std::to_string(n) + (n == 1 ? " frame " : " frames "); }

std::string seconds_text(uint64_t ns) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", double(ns) / 1e9);
    return text;
}

std::string share_text(double share) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", share);
    return text;
}

// The cause a device's last error code names; nullptr for none or an unknown code.
const char* cause_named_by(uint8_t last_error) {
    switch (static_cast<pelax::LastError>(last_error)) {
        case pelax::LastError::ack: return "no acknowledgement";
        case pelax::LastError::bit: return "bit errors";
        case pelax::LastError::stuff: return "stuff errors";
        case pelax::LastError::form: return "form errors";
        case pelax::LastError::crc: return "CRC errors";
        case pelax::LastError::none: break;
    }
    return nullptr;
}

// The counters at the error-passive level: "TEC 128", "REC 140", "TEC 130 REC 140".
std::string passive_counters(const ChannelErrorResult& e) {
    std::string text;
    if (e.highest_tec >= 128) text = "TEC " + std::to_string(e.highest_tec);
    if (e.highest_rec >= 128) text += (text.empty() ? "REC " : " REC ") + std::to_string(e.highest_rec);
    return text;
}

void add_fall_reason(const CountFall& fall, const char* count, const std::string& channel, Verdict& verdict) {
    // A fall is a plain finding that explains nothing, so no consequence is folded into it.
    if (!fall.fell) return;
    verdict.fail(Cause::finding, std::string(count) + " count of " + channel + " fell from " +
                                     std::to_string(fall.from) + " to " + std::to_string(fall.to) +
                                     " (cleared on read, or reset): what it counted is not known");
}

}  // namespace

uint64_t in_flight(const RateResult& r, int d) { return r.interrupted ? r.direction[d].counts.lost : 0; }

Verdict judge(const RateResult& r, const ChannelNames& names) {
    Verdict verdict;
    const std::string* channel = names.name;
    const std::string direction[2] = {channel[0] + "->" + channel[1], channel[1] + "->" + channel[0]};
    if (r.interrupted) verdict.fail(Cause::call, "interrupted");
    bool started = true;
    for (int ch = 0; ch < 2; ++ch) {
        // One reason per channel: a refused rate hides the open code.
        if (r.init_code[ch] != 0) {
            verdict.fail(Cause::call, "rate refused: " + pelax::code_text(r.init_code[ch]) + " on " + channel[ch]);
            started = false;
        } else if (r.open_code[ch] != 0) {
            verdict.fail(Cause::call, channel[ch] + " did not start: " + pelax::code_text(r.open_code[ch]));
            started = false;
        }
    }
    // Judged before the early return below, so a failed close is named even when a channel never
    // started.
    for (int ch = 0; ch < 2; ++ch) {
        if (r.close_code[ch] != 0) {
            verdict.fail(Cause::call, channel[ch] + " did not close: " + pelax::code_text(r.close_code[ch]));
        }
    }
    if (!started) {
        // Needed on this path too: reasons is filled only by order(), and without it the verdict
        // would fail with an empty list.
        verdict.order();
        return verdict;  // nothing else means anything then
    }

    for (int ch = 0; ch < 2; ++ch) add_call_failure_reason(r.call_failure[ch], channel[ch], verdict);
    for (int d = 0; d < 2; ++d) {
        const DirectionResult& dir = r.direction[d];
        const SequenceCounts& c = dir.counts;
        // Stopped early, what has not arrived is on its way: only what did
        // arrive is judged.
        const std::string& sender = channel[d];
        // Filed under the sending channel, so order() prefers a cause on the sender: a bus-off on
        // can0 takes in the frames lost can0->can1.
        if (c.lost > 0 && !r.interrupted) {
            verdict.fail(Cause::consequence, frames(c.lost) + "lost " + direction[d], false, sender);
        }
        if (c.duplicated > 0) verdict.fail(frames(c.duplicated) + "duplicated " + direction[d]);
        if (c.reordered > 0) verdict.fail(frames(c.reordered) + "out of order " + direction[d]);
        if (c.corrupted > 0) {
            verdict.fail(frames(c.corrupted) + "failed the check (corrupted, or another sender on 0x" +
                         (d == 0 ? "120" : "121") + ") " + direction[d]);
        }
        // Frames lost say what the drain's end says: it is named alone.
        if (!dir.drained && !r.interrupted && c.lost == 0) {
            verdict.fail(Cause::consequence, "not drained " + direction[d], false, sender);
        }
        // Takes the place of the stall reason, so a sender whose queue refused everything is not
        // named twice.
        if (dir.sent == 0 && !r.interrupted) {
            verdict.fail(Cause::consequence, "nothing sent " + direction[d], false, sender);
        } else {
            add_stall_reason(channel[d], dir.sent, dir.refused_due, dir.queue_full_ns, verdict);
        }
        if (!r.interrupted) {
            // The braces fill SendingPace by position; behind_due and refused_due have the same
            // type, so swapping them would still compile.
            add_load_reason({dir.load, dir.load_asked, dir.behind_due, dir.refused_due}, direction[d], verdict);
        }
    }
    // Added last yet listed ahead of lost frames, because order() sorts by cause.
    for (int ch = 0; ch < 2; ++ch) add_error_reasons(r.errors[ch], channel[ch], verdict);
    verdict.order();
    return verdict;
}

void Verdict::fail(std::string reason) { fail(Cause::finding, std::move(reason)); }

void Verdict::fail(Cause cause, std::string reason, bool explains, std::string channel) {
    pass = false;
    found_.push_back({cause, std::move(reason), explains, std::move(channel)});
}

void Verdict::order() {
    // Stable, so reasons of equal cause keep the order of their fail() calls, can0 before can1.
    // The order of the enumerators in Cause is the order of the report.
    std::stable_sort(found_.begin(), found_.end(), [](const Found& a, const Found& b) { return a.cause < b.cause; });
    // The reason each consequence folds into: the first cause on its
    // channel that explains it, else the first that explains anything.
    const auto explainer_for = [this](const Found& consequence) {
        const auto first = std::find_if(found_.begin(), found_.end(), [](const Found& f) { return f.explains; });
        const auto own = std::find_if(found_.begin(), found_.end(), [&](const Found& f) {
            return f.explains && !consequence.channel.empty() && f.channel == consequence.channel;
        });
        return own != found_.end() ? own : first;
    };
    // Runs parallel to found_. With "bus-off 1x on can0" and "5 frames lost can0->can1" found, the
    // entry of the first holds the second, and one reason comes out: "bus-off 1x on can0
    // (following from it: 5 frames lost can0->can1)".
    std::vector<std::string> following(found_.size());
    for (const Found& f : found_) {
        if (f.cause != Cause::consequence) continue;
        const auto into = explainer_for(f);
        // With nothing to explain it, the consequence stands as a reason of its own.
        if (into == found_.end()) continue;
        std::string& list = following[size_t(into - found_.begin())];
        list += (list.empty() ? "" : ", ") + f.text;
    }
    reasons.clear();
    for (size_t i = 0; i < found_.size(); ++i) {
        const Found& f = found_[i];
        if (f.cause == Cause::consequence && explainer_for(f) != found_.end()) continue;  // folded
        reasons.push_back(following[i].empty() ? f.text : f.text + " (following from it: " + following[i] + ")");
    }
}

void add_call_failure_reason(const ChannelCallFailure& f, const std::string& channel, Verdict& verdict) {
    if (f.operation == nullptr) return;
    // The library sets no link down while a channel runs: someone else did.
    verdict.fail(Cause::call,
        f.code == pelax::kErrorInterfaceDown
            ? channel + " was set down by another program during the rate"
            : std::string(f.operation) + " on " + channel + " failed: " + pelax::code_text(f.code),
        true, channel);
}

void add_error_reasons(const ChannelErrorResult& e, const std::string& channel, Verdict& verdict) {
    if (e.read_code != 0) {
        verdict.fail(
            Cause::call, "error counters of " + channel + " could not be read: " + pelax::code_text(e.read_code));
        return;  // the figures below were never read
    }
    // The cause as the device named it, else what was seen.
    const char* named = cause_named_by(e.passive_last_error);
    const std::string because = named != nullptr ? std::string(": ") + named : "";
    const auto state = static_cast<pelax::ErrorState>(e.worst_state);
    // Gravest state first, and only one is reported: a channel that went bus-off is not also
    // listed as error passive.
    if (e.bus_offs > 0) {
        verdict.fail(
            Cause::bus_off, "bus-off " + std::to_string(e.bus_offs) + "x on " + channel + because, true, channel);
    } else if (state >= pelax::ErrorState::bus_off) {
        verdict.fail(Cause::bus_off, "bus-off reported on " + channel + ", its bus-off count unchanged" + because, true,
            channel);
    } else if (e.highest_tec >= 128 || e.highest_rec >= 128) {
        const std::string seen = passive_counters(e) + " on " + channel;
        const bool unacknowledged = e.passive_last_error == static_cast<uint8_t>(pelax::LastError::ack);
        // TEC 128 with a missing acknowledgement gives "no acknowledgement: TEC 128 on can0"; with
        // no error named it gives "TEC 128 on can0: error passive".
        verdict.fail(unacknowledged ? Cause::acknowledgement : Cause::error_passive,
            named != nullptr ? named + (": " + seen) : seen + ": error passive", true, channel);
    } else if (state >= pelax::ErrorState::passive) {
        verdict.fail(Cause::error_passive,
            "error passive reported on " + channel + " at TEC " + std::to_string(e.highest_tec) + " REC " +
                std::to_string(e.highest_rec) + because,
            true, channel);
    }
    // Names the receiver, while lost frames name their sender. An overrun on can1 thus takes in
    // frames lost can0->can1 only through the fallback in order(), when can0 has no cause of its
    // own and no earlier one explains.
    if (e.overruns > 0) verdict.fail(Cause::finding, frames(e.overruns) + "overrun on " + channel, true, channel);
    add_fall_reason(e.bus_off_fall, "bus-off", channel, verdict);
    add_fall_reason(e.overrun_fall, "overrun", channel, verdict);
    if (e.final_tec != 0 || e.final_rec != 0) {
        verdict.fail(Cause::consequence,
            "error counters not back at 0 on " + channel + ": TEC " + std::to_string(e.final_tec) + " REC " +
                std::to_string(e.final_rec),
            false, channel);
    }
}

std::string frames_text(uint64_t n) { return frames(n); }

void add_stall_reason(
    const std::string& channel, uint64_t sent, uint64_t refused_due, uint64_t queue_full_ns, Verdict& verdict) {
    const uint64_t due = sent + refused_due;
    // With 940 sent and 60 refused, 1000 were due and 60 is above the 50 allowed: stalled. With
    // nothing due, 0 <= 0 returns here.
    if (double(refused_due) <= kMostRefusedShare * double(due)) return;
    verdict.fail(Cause::consequence,
        channel + " transmitted " + std::to_string(sent) + " of " + std::to_string(due) +
            " frames due: transmit queue full for " + seconds_text(queue_full_ns),
        false, channel);
}

void add_load_reason(const SendingPace& pace, const std::string& where, Verdict& verdict) {
    // At 0.50 asked the floor is 0.45, so 0.44 fails and 0.46 passes.
    if (pace.load_asked <= 0 || pace.load >= kLeastLoadShare * pace.load_asked) return;
    // A transmit queue that refused the frames is the stall reason's to judge.
    if (pace.refused_due > pace.behind_due) return;
    verdict.fail(Cause::call, "load " + share_text(pace.load) + " of the " + share_text(pace.load_asked) + " asked " +
                                  where + ": the host fell behind");
}

}  // namespace traffic_check
