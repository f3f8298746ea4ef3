#include "traffic_check/two_channel_check.h"

#include <algorithm>
#include <vector>

#include "traffic_check/channel_session.h"
#include "traffic_check/checked_frames.h"
#include "traffic_check/drain_rule.h"
#include "traffic_check/latency_histogram.h"
#include "traffic_check/loop_rest.h"
#include "traffic_check/pacing.h"

namespace traffic_check {

namespace {

constexpr size_t kInFlight = 1 << 16;  // send times kept by sequence number, for the latency

struct Sent {
    uint32_t sequence = 0;
    uint64_t at_ns = 0;
};

// Both channels at one rate, each sending its direction to the other.
class TwoChannelCheck {
public:
    TwoChannelCheck(int32_t device, uint32_t kbit, uint8_t tag, const Options& options, const Progress& progress)
            : channels_{ChannelSession(device, 0), ChannelSession(device, 1)},
              bitrate_(kbit * 1000),
              tag_(tag),
              options_(options),
              progress_(progress),
              checker_{SequenceChecker(0, tag), SequenceChecker(1, tag)},
              schedule_{SendSchedule(catch_up_for_load(options.load)), SendSchedule(catch_up_for_load(options.load))} {
        result_.kbit = kbit;
        for (auto& ring : sent_) ring.resize(kInFlight);
    }

    TwoChannelRate run(const std::atomic<bool>& stop) {
        TwoChannelRate run;
        for (ChannelSession& channel : channels_) channel.init(bitrate_);
        for (ChannelSession& channel : channels_) channel.open();
        if (channels_[0].started() && channels_[1].started()) {
            for (ChannelSession& channel : channels_) channel.begin_error_watch();
            const uint64_t sending = now_ns();
            began_ns_ = sending;
            run.interrupted = send_and_check(stop);
            run.checked_ns = now_ns() - sending;
            const uint64_t draining = now_ns();
            run.interrupted = drain(stop) || run.interrupted;
            run.drain_ns = now_ns() - draining;
            note_time_line(now_ns(), !run.interrupted);
            run.time_line = time_line_.buckets();
            for (int ch = 0; ch < 2; ++ch) {
                channels_[ch].end_error_watch();
                result_.errors[ch] = channels_[ch].errors();
            }
        }
        for (int ch = 0; ch < 2; ++ch) {
            channels_[ch].close();
            result_.init_code[ch] = channels_[ch].codes().init;
            result_.open_code[ch] = channels_[ch].codes().open;
            result_.close_code[ch] = channels_[ch].codes().close;
            result_.call_failure[ch] = channels_[ch].failure();
        }
        for (int d = 0; d < 2; ++d) {
            DirectionResult& direction = result_.direction[d];
            direction.sent = sent_count_[d];
            direction.counts = checker_[d].result(sent_count_[d]);
            direction.drained = direction.counts.lost == 0;
            run.latency[d] = latency_of(latency_[d]);
            if (run.checked_ns > 0) direction.load = double(bits_sent_[d]) * 1e9 / (double(run.checked_ns) * bitrate_);
            direction.load_asked = options_.load / 2;
        }
        result_.interrupted = run.interrupted;
        run.result = result_;
        return run;
    }

private:
    uint64_t next_pause(int d) const {
        return pause_after_ns(checked_frame(d, sequence_[d] + 1, tag_), bitrate_, options_.load, 2);
    }

    // Sends both ways for the set time; true when stopped early.
    bool send_and_check(const std::atomic<bool>& stop) {
        const uint64_t start = now_ns();
        const uint64_t end = start + static_cast<uint64_t>(options_.seconds * 1e9);
        end_ns_ = end;
        // The directions take turns, half a pause apart: on one timetable
        // each frame of the second would wait for one of the first, and its
        // latency would be the check's own doing.
        schedule_[0].start(start);
        schedule_[1].start(start + next_pause(1) / 2);
        ProgressTicker progress(progress_, start, end);
        const bool stopped = run_passes(
            stop, [end](uint64_t now) { return now < end; },
            [&](uint64_t now) {
                progress.at(now, sent_count_[0], sent_count_[1]);
                for (int d = 0; d < 2; ++d) send_due(d, now);
                receive(now);
                // A refused frame is tried again after the least rest.
                uint64_t next_due = end;
                for (const SendSchedule& schedule : schedule_) next_due = std::min(next_due, schedule.come_back_ns());
                return next_due;
            });
        if (stopped) return true;
        for (int d = 0; d < 2; ++d) {
            schedule_[d].finish(end, next_pause(d));
            DirectionResult& direction = result_.direction[d];
            direction.behind_due = static_cast<uint64_t>(schedule_[d].behind_due());
            direction.refused_due = schedule_[d].refused_due();
            direction.queue_full_ns = schedule_[d].queue_full_ns();
        }
        return false;
    }

    // Every frame of direction d ready by now (and due before the end) that
    // its transmit queue takes.
    void send_due(int d, uint64_t now) {
        while (schedule_[d].ready(now) && schedule_[d].next_ns() < end_ns_) {
            FrameRecord frame = checked_frame(d, sequence_[d] + 1, tag_);
            const uint64_t bits = bus_bits(frame);
            const uint64_t pause = pause_after_bits_ns(bits, bitrate_, options_.load, 2);
            const uint64_t handed_over = now_ns();
            if (!channels_[d].transmit(frame)) {
                // The same frame again next pass; the time it waits counts against the transmitter.
                schedule_[d].refused(now);
                return;
            }
            schedule_[d].sent(now, pause);
            ++sequence_[d];
            ++sent_count_[d];
            bits_sent_[d] += bits;
            sent_[d][sequence_[d] % kInFlight] = {sequence_[d], handed_over};
        }
    }

    // Until everything sent each way has been judged, or the bound runs out;
    // then a little longer, so that a copy that follows the last frame (a
    // duplicating bridge) is counted too. True when stopped.
    bool drain(const std::atomic<bool>& stop) {
        const uint64_t start = now_ns();
        DrainRule rule(start, static_cast<uint64_t>(options_.drain_seconds * 1e9), settle_ns(bitrate_, 20));
        const auto settled = [this] {
            return checker_[0].result(sent_count_[0]).lost == 0 && checker_[1].result(sent_count_[1]).lost == 0;
        };
        return run_passes(
            stop, [&](uint64_t now) { return rule.go_on(now, settled()); },
            [&](uint64_t now) {
                receive(now);
                return kNothingDue;
            });
    }

    // Every frame waiting on either channel, judged.
    void receive(uint64_t now) {
        for (int ch = 0; ch < 2; ++ch) {
            const int direction = 1 - ch;  // channel 1 receives what channel 0 sends
            channels_[ch].receive_waiting([&](const FrameRecord& frame, uint64_t taken) {
                checker_[direction].on_frame(frame);
                const Sent& sent = sent_[direction][sequence_of(frame) % kInFlight];
                if (is_from(frame, direction, tag_) && sent.sequence == sequence_of(frame) && sent.sequence != 0) {
                    const FrameTime delivered = channels_[ch].bus_time(frame, taken, sent.at_ns);
                    latency_[direction].record(sent.at_ns, delivered.ns, delivered.from_stamp);
                }
            });
        }
        for (ChannelSession& channel : channels_) channel.watch_errors(now);
        note_time_line(now, false);
    }

    // The totals so far into the time line; at the end (all_sent) the frames
    // never received count as lost, before it only those jumped over.
    void note_time_line(uint64_t now, bool all_sent) {
        TimeLineSample sample;
        sample.at_ns = now - std::min(now, began_ns_);
        for (int d = 0; d < 2; ++d) {
            const SequenceCounts c = checker_[d].result(all_sent ? sent_count_[d] : 0);
            sample.traffic[d] = {int64_t(sent_count_[d]), int64_t(c.received), int64_t(c.lost), int64_t(c.duplicated),
                int64_t(c.reordered), int64_t(c.corrupted), int64_t(bits_sent_[d])};
            sample.errors[d] = channels_[d].latest_errors();
        }
        time_line_.record(sample);
    }

    ChannelSession channels_[2];
    uint32_t bitrate_;
    uint8_t tag_;
    const Options& options_;
    const Progress& progress_;
    RateResult result_;
    SequenceChecker checker_[2];
    SendSchedule schedule_[2];
    uint64_t end_ns_ = 0;  // when sending ends
    uint32_t sequence_[2] = {0, 0};
    uint64_t sent_count_[2] = {0, 0};
    std::vector<Sent> sent_[2];
    TimedLatency latency_[2];
    uint64_t bits_sent_[2] = {0, 0};
    uint64_t began_ns_ = 0;  // when sending began: the time line's 0
    TimeLine time_line_;
};

}  // namespace

TwoChannelRate run_rate(int32_t device, uint32_t kbit, uint8_t tag, const Options& options,
    const std::atomic<bool>& stop, const Progress& progress) {
    return TwoChannelCheck(device, kbit, tag, options, progress).run(stop);
}

}  // namespace traffic_check
