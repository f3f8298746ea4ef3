#include "traffic_check/link_test.h"

#include <algorithm>
#include <deque>

#include "traffic_check/channel_session.h"
#include "traffic_check/drain_rule.h"
#include "traffic_check/loop_rest.h"
#include "traffic_check/pacing.h"
#include "traffic_check/role_table.h"

namespace traffic_check {

namespace {

constexpr uint64_t kGiveUpNs = 1'000'000'000;  // a host waits this long for an answer with its window full

bool sends(Role role) { return role_entry(role).sends; }

// One channel and its role.
struct Lane {
    // sender_beside: a sequence sender runs in this process too, from 0.
    Lane(int32_t device, int channel, Role role, const Options& o, bool sender_beside)
            : session(device, channel),
              host(o.in_flight),
              receiver(o.sequence_id, o.extended, o.count != 0 || sender_beside),
              schedule(catch_up_for_load(o.load)) {
        found.channel = channel;
        found.role = role;
        if (role != Role::echo_device) found.expected = o.count;
    }

    ChannelSession session;
    RoleFindings found;  // what the lane found, for the verdict
    EchoHost host;
    EchoDevice device;
    SequenceReceiver receiver;
    SendSchedule schedule;            // a host's or sender's frames
    std::deque<FrameRecord> answers;  // a device's answers the queue has not taken yet
    uint64_t answers_sent = 0;
    uint64_t sequence_sent = 0;
    uint64_t waiting_since_ns = 0;  // a host: since when its full window has held a frame due
    uint64_t bits_sent = 0;         // a host's or sender's frames on the bus, in bits
    uint64_t done_at_ns = 0;        // when it sent the last of --count
    uint64_t last_pause_ns = 0;     // after its last frame

    // Sent all it was to send, or received all it was to receive.
    bool done() const {
        if (found.expected == 0) return false;
        switch (found.role) {
            case Role::echo_host: return host.counts().sent >= found.expected;
            case Role::sequence_sender: return sequence_sent >= found.expected;
            case Role::sequence_receiver: return receiver.next() >= found.expected;
            case Role::echo_device: return false;
        }
        return false;
    }
    // Nothing more is awaited.
    bool settled() const {
        switch (found.role) {
            case Role::echo_host: return host.unanswered() == 0;
            case Role::echo_device: return answers.empty();
            case Role::sequence_receiver: return found.expected == 0 || receiver.next() >= found.expected;
            case Role::sequence_sender: return true;
        }
        return true;
    }
};

// The chosen channels at one rate, each in its role.
class LinkTest {
public:
    LinkTest(int32_t device, uint32_t kbit, const Options& options, const Progress& progress)
            : bitrate_(kbit * 1000), options_(options), progress_(progress) {
        result_.kbit = kbit;
        const bool sender_beside =
            std::find(options.roles.begin(), options.roles.end(), Role::sequence_sender) != options.roles.end();
        for (size_t i = 0; i < options.channels.size(); ++i)
            lanes_.emplace_back(device, options.channels[i], options.roles[i], options, sender_beside);
        // Each frame brings its answer: the pause makes room for both. A
        // host's frames go out up to kAheadNs before they are due, and its
        // answers wait up to a rest to be taken: its window makes room for both.
        const uint64_t pause = pause_after_ns(echo_test_frame(0), bitrate_, options.load, 2);
        for (Lane& lane : lanes_) lane.host.set_pace(pause, rest_limits().longest_ns + SendSchedule::kAheadNs);
    }

    LinkTestRate run(const std::atomic<bool>& stop) {
        bool started = true;
        for (Lane& lane : lanes_) {
            lane.session.init(bitrate_);
            started = lane.session.open() && started;
        }
        if (started) {
            for (Lane& lane : lanes_) lane.session.begin_error_watch();
            const uint64_t begin = now_ns();
            began_ns_ = begin;
            const bool stopped = run_roles(stop);
            result_.checked_ns = now_ns() - begin;
            bool sending = false;
            for (const Lane& lane : lanes_) sending = sending || sends(lane.found.role);
            if (stopped && sending) {
                result_.interrupted = true;
            } else {
                result_.ended_by_signal = stopped;
                if (!stopped) await_what_was_sent_beside();
                const uint64_t draining = now_ns();
                if (!stopped) result_.interrupted = drain(stop);
                result_.drain_ns = now_ns() - draining;
            }
            for (Lane& lane : lanes_) {
                lane.session.end_error_watch();
                lane.found.errors = lane.session.errors();
            }
        }
        for (Lane& lane : lanes_) {
            lane.session.close();
            lane.found.init_code = lane.session.codes().init;
            lane.found.open_code = lane.session.codes().open;
            lane.found.close_code = lane.session.codes().close;
            lane.found.call_failure = lane.session.failure();
            finish(lane);
            result_.channels.push_back(lane.found);
        }
        if (started) note_time_line(now_ns(), true);
        result_.time_line = time_line_.buckets();
        return result_;
    }

private:
    // The roles' time, or until the counted ones are done; true when stopped.
    bool run_roles(const std::atomic<bool>& stop) {
        const uint64_t start = now_ns();
        const uint64_t end = start + static_cast<uint64_t>(options_.seconds * 1e9);
        end_ns_ = end;
        for (Lane& lane : lanes_) lane.schedule.start(start);
        ProgressTicker progress(progress_, start, end);
        const bool stopped = run_passes(
            stop, [&](uint64_t now) { return now < end && !all_done(); },
            [&](uint64_t now) {
                progress.at(now, sent(0), sent(1));
                // Answers first: the room they make in a host's window is
                // used in the same pass.
                receive();
                const uint64_t after = now_ns();
                for (Lane& lane : lanes_) send(lane, after, true);
                return plan_next_pass(all_done() ? after : std::min(end, next_due(after)));
            });
        if (stopped) return true;
        const uint64_t ended = std::min(now_ns(), end);
        for (Lane& lane : lanes_) {
            if (lane.waiting_since_ns != 0) {
                lane.found.window_full_ns += ended - std::min(ended, lane.waiting_since_ns);
                lane.waiting_since_ns = 0;  // the drain sends nothing new: no window holds it back
            } else if (sends(lane.found.role) && !lane.done()) {
                // Still late when the time was up (not done, not held by its window).
                lane.schedule.finish(ended, lane.last_pause_ns);
            }
            lane.found.behind_due = static_cast<uint64_t>(lane.schedule.behind_due());
            lane.found.refused_due = lane.schedule.refused_due();
            lane.found.queue_full_ns = lane.schedule.queue_full_ns();
        }
        sending_start_ns_ = start;
        sending_end_ns_ = ended;
        return false;
    }

    // The loop rests until next_due, within its bounds: the next pass is
    // due then, and one that starts later than that was late.
    uint64_t plan_next_pass(uint64_t next_due) {
        const uint64_t now = now_ns();
        pass_due_ns_ = now + rest_before(now, next_due, rest_limits());
        return next_due;
    }

    // When the host could have taken this answer, taken in this pass: when
    // the device stamps it came, or when the pass was due, whichever is
    // later. A pass that started late leaves its lateness to the host, not
    // to the link (without a stamp, when it was taken: the link's).
    uint64_t could_take_at(uint64_t taken, const FrameTime& delivered) const {
        if (!delivered.from_stamp) return taken;
        return std::min(taken, std::max(delivered.ns, pass_due_ns_));
    }

    // When a lane next has something to do: its next frame due, a host's
    // window given up on, a frame or answer the queue refused (tried again
    // after the least rest).
    uint64_t next_due(uint64_t now) const {
        uint64_t due = kNothingDue;
        for (const Lane& lane : lanes_) {
            if (lane.found.role == Role::echo_device) {
                if (!lane.answers.empty()) due = now;
                continue;
            }
            if (!sends(lane.found.role) || lane.done()) continue;
            if (lane.schedule.refusing()) {
                due = now;
            } else if (lane.found.role == Role::echo_host && !lane.host.may_send()) {
                if (lane.waiting_since_ns != 0) due = std::min(due, lane.waiting_since_ns + kGiveUpNs);
            } else {
                due = std::min(due, lane.schedule.come_back_ns());
            }
        }
        return due;
    }

    // Until nothing more is awaited, or the bound; then a little longer for
    // copies and answers that follow the last frame. True when stopped.
    bool drain(const std::atomic<bool>& stop) {
        const uint64_t start = now_ns();
        // A sender's frames still in the transmit queue leave meanwhile.
        DrainRule rule(start, static_cast<uint64_t>(options_.drain_seconds * 1e9), settle_ns(bitrate_, 64));
        const auto settled = [this] {
            for (const Lane& lane : lanes_) {
                if (!lane.settled()) return false;
            }
            return true;
        };
        const bool stopped = run_passes(
            stop, [&](uint64_t now) { return rule.go_on(now, settled()); },
            [&](uint64_t now) {
                for (Lane& lane : lanes_) send(lane, now, false);
                receive();
                return next_due(now);
            });
        if (stopped) return true;
        for (Lane& lane : lanes_) lane.found.drained = lane.settled();
        return false;
    }

    // Both sides of a test in this process: the receiver awaits every frame
    // the sender beside it sent, and a device under test every test frame
    // of its host, so that the two sides are compared.
    void await_what_was_sent_beside() {
        for (Lane& lane : lanes_) {
            for (const Lane& other : lanes_) {
                if (lane.found.role == Role::sequence_receiver && other.found.role == Role::sequence_sender) {
                    lane.found.expected = other.sequence_sent;
                }
                if (lane.found.role == Role::echo_device && other.found.role == Role::echo_host) {
                    lane.found.expected = other.host.counts().sent;
                }
            }
        }
    }

    bool all_done() const {
        bool any_counted = false;
        for (const Lane& lane : lanes_) {
            if (lane.found.role == Role::echo_device) continue;  // it serves the host beside it
            if (!lane.done()) return false;
            any_counted = true;
        }
        return any_counted;
    }

    uint64_t sent(size_t i) const {
        if (i >= lanes_.size()) return 0;
        const Lane& lane = lanes_[i];
        switch (lane.found.role) {
            case Role::echo_host: return lane.host.counts().sent;
            case Role::echo_device: return lane.answers_sent;
            case Role::sequence_sender: return lane.sequence_sent;
            case Role::sequence_receiver: return 0;  // it only receives
        }
        return 0;
    }

    // Hands over what the lane has due that its transmit queue takes: a
    // device's answers waiting, a host's or sender's frames due by now.
    void send(Lane& lane, uint64_t now, bool may_start_new) {
        if (lane.found.role == Role::echo_device) {
            while (!lane.answers.empty() && lane.session.transmit(lane.answers.front())) {
                lane.answers.pop_front();
                ++lane.answers_sent;
            }
            return;
        }
        if (lane.found.role == Role::sequence_receiver || !may_start_new) return;
        while (!lane.done() && lane.schedule.ready(now) && lane.schedule.next_ns() < end_ns_) {
            if (!send_next(lane, now)) return;
        }
    }

    // A host's or sender's next frame, due now; false when it was not sent.
    bool send_next(Lane& lane, uint64_t now) {
        FrameRecord frame;
        int directions = 1;
        if (lane.found.role == Role::echo_host) {
            if (!lane.host.may_send()) {
                // Window full: it holds the host from when the frame falls
                // due (it may be handed over ahead of that); after long
                // enough without an answer, the frames in flight are given up on.
                if (lane.waiting_since_ns == 0) lane.waiting_since_ns = std::max(now, lane.schedule.next_ns());
                if (now < lane.waiting_since_ns + kGiveUpNs) return false;
                lane.host.give_up();
            }
            if (lane.waiting_since_ns != 0) window_opened(lane, now);
            frame = lane.host.next_frame();
            directions = 2;  // each frame brings its answer
        } else {
            frame = sequence_frame(lane.sequence_sent, options_.sequence_id, options_.extended);
        }
        const uint64_t bits = bus_bits(frame);
        const uint64_t pause = pause_after_bits_ns(bits, bitrate_, options_.load, directions);
        lane.last_pause_ns = pause;
        const uint64_t handed_over = now_ns();
        if (!lane.session.transmit(frame)) {
            lane.schedule.refused(now);
            return false;
        }
        lane.schedule.sent(now, pause);
        if (lane.found.role == Role::echo_host) {
            lane.host.on_sent(handed_over);
        } else {
            ++lane.sequence_sent;
        }
        lane.bits_sent += bits;
        if (lane.done()) lane.done_at_ns = now_ns();
        return true;
    }

    // A host's full window opened (an answer, or it gave up) at `at`: the
    // window held it back, not the host itself, so its pacing starts again
    // from then (what fell due since is the host's to catch up on).
    // Opened before the frame fell due, it held nothing back.
    static void window_opened(Lane& lane, uint64_t at) {
        lane.found.window_full_ns += at - std::min(at, lane.waiting_since_ns);
        lane.schedule.resume(at);
        lane.waiting_since_ns = 0;
    }

    // Every frame waiting on the lanes' channels, each to its role.
    void receive() {
        for (Lane& lane : lanes_) {
            lane.session.receive_waiting([&](const FrameRecord& frame, uint64_t taken) { on_frame(lane, frame, taken); });
        }
        const uint64_t now = now_ns();
        for (Lane& lane : lanes_) lane.session.watch_errors(now);
        note_time_line(now, false);
    }

    // Each lane's totals so far into the time line; at the end (finished)
    // the counts its verdict takes, before it what it has seen (a host's
    // frames in flight are not lost yet).
    void note_time_line(uint64_t now, bool finished) {
        TimeLineSample sample;
        sample.at_ns = now - std::min(now, began_ns_);
        for (size_t k = 0; k < lanes_.size() && k < kTimeLineLanes; ++k) {
            const Lane& lane = lanes_[k];
            RoleCounts c = finished ? lane.found.counts : RoleCounts{};
            if (!finished) {
                switch (lane.found.role) {
                    case Role::echo_host:
                        c = lane.host.counts();
                        c.lost -= std::min(c.lost, lane.host.unanswered());
                        break;
                    case Role::echo_device:
                        c = lane.device.counts();
                        c.sent = lane.answers_sent;
                        break;
                    case Role::sequence_sender:
                        c.sent = lane.sequence_sent;
                        c.foreign = lane.found.counts.foreign;
                        break;
                    case Role::sequence_receiver: c = lane.receiver.counts(0); break;
                }
            }
            sample.traffic[k] = {int64_t(c.sent), int64_t(c.received), int64_t(c.lost), int64_t(c.duplicated),
                int64_t(c.reordered), int64_t(c.corrupted), int64_t(lane.bits_sent)};
            sample.errors[k] = lane.session.latest_errors();
        }
        time_line_.record(sample);
    }

    void on_frame(Lane& lane, const FrameRecord& frame, uint64_t taken) {
        switch (lane.found.role) {
            case Role::echo_host: {
                const uint64_t answered = lane.host.counts().received;
                const FrameTime delivered = lane.session.bus_time(frame, taken, lane.host.sent_at_of(frame));
                lane.host.on_frame(frame, delivered.ns, delivered.from_stamp, taken);
                if (lane.host.counts().received != answered && lane.waiting_since_ns != 0) {
                    window_opened(lane, could_take_at(taken, delivered));
                }
                break;
            }
            case Role::echo_device:
                if (auto answer = lane.device.on_frame(frame, taken)) {
                    if (lane.answers.empty() && lane.session.transmit(*answer)) {
                        ++lane.answers_sent;
                    } else {
                        lane.answers.push_back(*answer);
                    }
                }
                break;
            case Role::sequence_receiver: lane.receiver.on_frame(frame, taken); break;
            case Role::sequence_sender: ++lane.found.counts.foreign; break;  // not its business
        }
    }

    void finish(Lane& lane) {
        RoleFindings& o = lane.found;
        if (sends(o.role)) {
            // Over the time it could send: until done, less a host's full window.
            const uint64_t until = lane.done_at_ns != 0 ? std::min(lane.done_at_ns, sending_end_ns_) : sending_end_ns_;
            const uint64_t sending = until - std::min(until, sending_start_ns_);
            const uint64_t free = sending - std::min(sending, o.window_full_ns);
            o.sending_ns = sending;
            if (free > 0) o.load = double(lane.bits_sent) * 1e9 / (double(free) * bitrate_);
            o.load_asked = o.role == Role::echo_host ? options_.load / 2 : options_.load;
        }
        switch (o.role) {
            case Role::echo_host:
                o.counts = lane.host.counts();
                o.latency = latency_of(lane.host.timed_round_trip());
                o.window_widest = lane.host.window().widest();
                break;
            case Role::echo_device:
                o.counts = lane.device.counts();
                o.counts.sent = lane.answers_sent;
                o.unanswered = lane.answers.size();
                break;
            case Role::sequence_sender: {
                const uint64_t foreign = o.counts.foreign;
                o.counts = RoleCounts{};
                o.counts.sent = lane.sequence_sent;
                o.counts.foreign = foreign;
                break;
            }
            case Role::sequence_receiver: o.counts = lane.receiver.counts(o.expected); break;
        }
    }

    uint32_t bitrate_;
    const Options& options_;
    const Progress& progress_;
    LinkTestRate result_;
    std::vector<Lane> lanes_;
    uint64_t end_ns_ = 0;            // when the roles' time is up
    uint64_t sending_start_ns_ = 0;  // when the roles sent, unless stopped early
    uint64_t sending_end_ns_ = 0;
    uint64_t began_ns_ = 0;  // when the roles began: the time line's 0
    uint64_t pass_due_ns_ = 0;  // when the pass running now was due to start
    TimeLine time_line_;
};

}  // namespace

LinkTestRate run_roles(int32_t device, uint32_t kbit, const Options& options, const std::atomic<bool>& stop,
    const Progress& progress) {
    return LinkTest(device, kbit, options, progress).run(stop);
}

}  // namespace traffic_check
