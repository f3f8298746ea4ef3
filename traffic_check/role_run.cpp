#include "traffic_check/role_run.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>
#include <thread>

#include "device/device_library.h"
#include "can/menu_rates.h"
#include "traffic_check/channel_calls.h"
#include "traffic_check/drain_rule.h"
#include "traffic_check/pacing.h"

namespace traffic_check {

namespace {

constexpr int32_t kKind = pelax::kKindCode;
constexpr int32_t kDevice = pelax::kDeviceIndex;
constexpr uint64_t kGiveUpNs = 1'000'000'000;  // a host waits this long for an answer with its window full
constexpr uint64_t kIdleNs = 100'000;          // the loop's rest when nothing happened

bool sends(Role role) { return role == Role::echo_host || role == Role::sequence_sender; }

// One channel and its role.
struct Lane {
    // sender_beside: a sequence sender runs in this process too, from 0.
    Lane(int channel, Role role, const Options& o, bool sender_beside)
            : host(o.in_flight), receiver(o.sequence_id, o.extended, o.count != 0 || sender_beside) {
        out.channel = channel;
        out.role = role;
        if (role != Role::echo_device) out.expected = o.count;
    }

    ChannelRun out;
    EchoHost host;
    EchoDevice device;
    SequenceReceiver receiver;
    std::deque<FrameRecord> answers;  // a device's answers the queue has not taken yet
    uint64_t answers_sent = 0;
    uint64_t sequence_sent = 0;
    uint64_t next_send_ns = 0;
    uint64_t refused_since_ns = 0;
    uint64_t waiting_since_ns = 0;  // a host: since when its window has been full without an answer
    uint64_t bits_sent = 0;         // a host's or sender's frames on the bus, in bits
    uint64_t done_at_ns = 0;        // when it sent the last of --count
    double behind = 0;              // frames due while the host was late, so far
    uint64_t last_frame_ns = 0;
    ErrorWatch errors;

    // Sent all it was to send, or received all it was to receive.
    bool done() const {
        if (out.expected == 0) return false;
        switch (out.role) {
            case Role::echo_host: return host.counts().sent >= out.expected;
            case Role::sequence_sender: return sequence_sent >= out.expected;
            case Role::sequence_receiver: return receiver.next() >= out.expected;
            case Role::echo_device: return false;
        }
        return false;
    }
    // Nothing more is awaited.
    bool settled() const {
        switch (out.role) {
            case Role::echo_host: return host.unanswered() == 0;
            case Role::echo_device: return answers.empty();
            case Role::sequence_receiver: return out.expected == 0 || receiver.next() >= out.expected;
            case Role::sequence_sender: return true;
        }
        return true;
    }
};

class Run {
public:
    Run(uint32_t kbit, const Options& options, const Progress& progress)
            : bitrate_(kbit * 1000), options_(options), progress_(progress) {
        result_.kbit = kbit;
        const bool sender_beside =
            std::find(options.roles.begin(), options.roles.end(), Role::sequence_sender) != options.roles.end();
        for (size_t i = 0; i < options.channels.size(); ++i)
            lanes_.emplace_back(options.channels[i], options.roles[i], options, sender_beside);
    }

    RoleRun go(const std::atomic<bool>& stop) {
        ChannelConfig config;
        std::memset(&config, 0, sizeof config);
        config.baudrate = bitrate_;
        config.sample_point = can::sample_point_for(bitrate_);
        bool started = true;
        for (Lane& lane : lanes_) {
            lane.out.init_code = PELAX_InitCAN(kKind, kDevice, lane.out.channel, &config);
            if (lane.out.init_code == 0) lane.out.open_code = PELAX_OpenCAN(kKind, kDevice, lane.out.channel);
            started = started && lane.out.init_code == 0 && lane.out.open_code == 0;
        }
        if (started) {
            for (Lane& lane : lanes_) lane.errors.start(lane.out.channel);
            const uint64_t begin = now_ns();
            const bool stopped = run(stop);
            result_.checked_ns = now_ns() - begin;
            bool sending = false;
            for (const Lane& lane : lanes_) sending = sending || sends(lane.out.role);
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
                lane.errors.finish();
                lane.out.errors = lane.errors.result();
            }
        }
        for (Lane& lane : lanes_) {
            if (lane.out.init_code == 0) lane.out.close_code = PELAX_CloseCAN(kKind, kDevice, lane.out.channel);
            finish(lane);
            result_.channels.push_back(lane.out);
        }
        return result_;
    }

private:
    // The roles' time, or until the counted ones are done; true when stopped.
    bool run(const std::atomic<bool>& stop) {
        const uint64_t start = now_ns();
        const uint64_t end = start + static_cast<uint64_t>(options_.seconds * 1e9);
        uint64_t next_progress = start;
        for (Lane& lane : lanes_) lane.next_send_ns = start;
        for (uint64_t now = start; now < end; now = now_ns()) {
            if (stop.load()) return true;
            if (progress_ && now >= next_progress) {
                progress_(double(now - start) / double(end - start), sent(0), sent(1));
                next_progress = now + kProgressEveryNs;
            }
            bool busy = false;
            for (Lane& lane : lanes_) busy = send(lane, now, true) || busy;
            busy = receive() || busy;
            if (all_done()) break;
            if (!busy) {
                if (const uint64_t rest = rest_before_next_send(now_ns())) {
                    std::this_thread::sleep_for(std::chrono::nanoseconds(rest));
                }
            }
        }
        const uint64_t ended = std::min(now_ns(), end);
        for (Lane& lane : lanes_) {
            // Still late when the time was up (not done, not held by its window).
            const uint64_t pause = last_pause_[lane.out.channel];
            if (sends(lane.out.role) && !lane.done() && lane.refused_since_ns == 0 && lane.waiting_since_ns == 0 &&
                ended > lane.next_send_ns && pause > 0) {
                lane.behind += double(ended - lane.next_send_ns) / double(pause);
            }
            if (lane.waiting_since_ns != 0) {
                lane.out.window_full_ns += ended - std::min(ended, lane.waiting_since_ns);
                lane.waiting_since_ns = 0;  // the drain sends nothing new: no window holds it back
            }
            end_refusal(lane, ended);
            lane.out.behind_due = static_cast<uint64_t>(lane.behind);
        }
        sending_start_ns_ = start;
        sending_end_ns_ = ended;
        return false;
    }

    // How long the loop may rest: kIdleNs at most, and not past the next
    // frame a lane is free to send (a host whose window is full waits for
    // answers, a refused frame is tried again at once).
    uint64_t rest_before_next_send(uint64_t now) const {
        uint64_t rest = kIdleNs;
        for (const Lane& lane : lanes_) {
            if (!sends(lane.out.role) || lane.done() || lane.refused_since_ns != 0) continue;
            if (lane.out.role == Role::echo_host && !lane.host.may_send()) continue;
            rest = std::min(rest, lane.next_send_ns > now ? lane.next_send_ns - now : 0);
        }
        return rest;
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
        for (uint64_t now = start; rule.go_on(now, settled()); now = now_ns()) {
            if (stop.load()) return true;
            bool busy = false;
            for (Lane& lane : lanes_) busy = send(lane, now, false) || busy;
            busy = receive() || busy;
            if (!busy) std::this_thread::sleep_for(std::chrono::nanoseconds(kIdleNs));
        }
        for (Lane& lane : lanes_) lane.out.drained = lane.settled();
        return false;
    }

    // Both sides of a test in this process: the receiver awaits every frame
    // the sender beside it sent, and a device under test every test frame
    // of its host, so that the two sides are compared.
    void await_what_was_sent_beside() {
        for (Lane& lane : lanes_) {
            for (const Lane& other : lanes_) {
                if (lane.out.role == Role::sequence_receiver && other.out.role == Role::sequence_sender) {
                    lane.out.expected = other.sequence_sent;
                }
                if (lane.out.role == Role::echo_device && other.out.role == Role::echo_host) {
                    lane.out.expected = other.host.counts().sent;
                }
            }
        }
    }

    bool all_done() const {
        bool any_counted = false;
        for (const Lane& lane : lanes_) {
            if (lane.out.role == Role::echo_device) continue;  // it serves the host beside it
            if (!lane.done()) return false;
            any_counted = true;
        }
        return any_counted;
    }

    uint64_t sent(size_t i) const {
        if (i >= lanes_.size()) return 0;
        const Lane& lane = lanes_[i];
        switch (lane.out.role) {
            case Role::echo_host: return lane.host.counts().sent;
            case Role::echo_device: return lane.answers_sent;
            case Role::sequence_sender: return lane.sequence_sent;
            case Role::sequence_receiver: return 0;  // it only receives
        }
        return 0;
    }

    // The lane's next frame if one is due; true when one was handed over.
    bool send(Lane& lane, uint64_t now, bool may_start_new) {
        const int ch = lane.out.channel;
        if (lane.out.role == Role::echo_device) {
            if (lane.answers.empty()) return false;
            if (!transmit(lane, lane.answers.front())) return false;
            lane.answers.pop_front();
            ++lane.answers_sent;
            return true;
        }
        if (lane.out.role == Role::sequence_receiver || !may_start_new || lane.done() || now < lane.next_send_ns) {
            return false;
        }
        FrameRecord frame;
        int directions = 1;
        if (lane.out.role == Role::echo_host) {
            if (!lane.host.may_send()) {
                // Window full: after long enough without an answer, the
                // frames in flight are given up on.
                if (lane.waiting_since_ns == 0) lane.waiting_since_ns = now;
                if (now - lane.waiting_since_ns < kGiveUpNs) return false;
                lane.host.give_up();
            }
            if (lane.waiting_since_ns != 0) window_opened(lane, now);
            frame = lane.host.next_frame();
            directions = 2;  // each frame brings its answer
        } else {
            frame = sequence_frame(lane.sequence_sent, options_.sequence_id, options_.extended);
        }
        const uint64_t pause = pause_after_ns(frame, bitrate_, options_.load, directions);
        last_pause_[ch] = pause;
        const uint64_t handed_over = now_ns();
        if (!transmit(lane, frame)) {
            if (lane.refused_since_ns == 0) lane.refused_since_ns = lane.next_send_ns;
            return false;
        }
        // Late past the next frame too (a host stopped, starved of the
        // processor or held up in a call): the frames the skipped time would
        // have held were due, and not sent.
        if (lane.refused_since_ns == 0) lane.behind += frames_skipped(lane.next_send_ns, now, pause);
        end_refusal(lane, now);
        if (lane.out.role == Role::echo_host) {
            lane.host.on_sent(handed_over);
        } else {
            ++lane.sequence_sent;
        }
        lane.bits_sent += bus_bits(frame);
        lane.next_send_ns = std::max(lane.next_send_ns + pause, now);
        if (lane.done()) lane.done_at_ns = now_ns();
        return true;
    }

    bool transmit(Lane& lane, FrameRecord& frame) {
        int32_t accepted = 0;
        note_failure(lane.out.call_failure, "PELAX_Transmit",
            PELAX_Transmit(kKind, kDevice, lane.out.channel, &frame, 1, &accepted));
        return accepted != 0;
    }

    // A host's full window opened (an answer, or it gave up) at `at`: the
    // window held it back, not the host itself, so its pacing starts again.
    static void window_opened(Lane& lane, uint64_t at) {
        lane.out.window_full_ns += at - std::min(at, lane.waiting_since_ns);
        lane.next_send_ns = std::max(lane.next_send_ns, at);
        lane.waiting_since_ns = 0;
    }

    void end_refusal(Lane& lane, uint64_t now) {
        if (lane.refused_since_ns == 0) return;
        const uint64_t refused = now > lane.refused_since_ns ? now - lane.refused_since_ns : 0;
        lane.out.queue_full_ns += refused;
        const uint64_t pause = last_pause_[lane.out.channel];
        lane.out.refused_due += pause > 0 ? refused / pause : 0;
        lane.refused_since_ns = 0;
    }

    // One receive pass over the lanes' channels; true when a frame arrived.
    bool receive() {
        bool arrived = false;
        for (Lane& lane : lanes_) {
            FrameRecord frame;
            uint64_t taken = 0;
            if (!take_frame(lane.out.channel, frame, taken, lane.out.call_failure)) continue;
            arrived = true;
            lane.last_frame_ns = taken;
            switch (lane.out.role) {
                case Role::echo_host: {
                    const uint64_t answered = lane.host.counts().received;
                    lane.host.on_frame(frame, taken);
                    if (lane.host.counts().received != answered && lane.waiting_since_ns != 0) {
                        window_opened(lane, taken);
                    }
                    break;
                }
                case Role::echo_device:
                    if (auto answer = lane.device.on_frame(frame, taken)) {
                        if (lane.answers.empty() && transmit(lane, *answer)) {
                            ++lane.answers_sent;
                        } else {
                            lane.answers.push_back(*answer);
                        }
                    }
                    break;
                case Role::sequence_receiver: lane.receiver.on_frame(frame, taken); break;
                case Role::sequence_sender: ++lane.out.counts.foreign; break;  // not its business
            }
        }
        if (now_ns() - last_error_read_ >= kErrorReadEveryNs) read_errors();
        return arrived;
    }

    void finish(Lane& lane) {
        ChannelRun& o = lane.out;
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
                o.latency = latency_of(lane.host.round_trip());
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

    void read_errors() {
        last_error_read_ = now_ns();
        for (Lane& lane : lanes_) lane.errors.read();
    }

    uint32_t bitrate_;
    const Options& options_;
    const Progress& progress_;
    RoleRun result_;
    std::vector<Lane> lanes_;
    uint64_t last_error_read_ = 0;
    uint64_t last_pause_[2] = {0, 0};
    uint64_t sending_start_ns_ = 0;  // when the roles sent, unless stopped early
    uint64_t sending_end_ns_ = 0;
};

}  // namespace

RoleRun run_roles(uint32_t kbit, const Options& options, const std::atomic<bool>& stop, const Progress& progress) {
    return Run(kbit, options, progress).go(stop);
}

}  // namespace traffic_check
