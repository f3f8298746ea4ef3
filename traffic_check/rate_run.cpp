#include "traffic_check/rate_run.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "device/device_library.h"
#include "can/menu_rates.h"
#include "traffic_check/channel_calls.h"
#include "traffic_check/checked_frames.h"
#include "traffic_check/drain_rule.h"
#include "traffic_check/latency_histogram.h"
#include "traffic_check/loop_rest.h"
#include "traffic_check/pacing.h"

namespace traffic_check {

namespace {

constexpr int32_t kKind = pelax::kKindCode;
constexpr int32_t kDevice = pelax::kDeviceIndex;
constexpr size_t kInFlight = 1 << 16;  // send times kept by sequence number, for the latency

struct Sent {
    uint32_t sequence = 0;
    uint64_t at_ns = 0;
};

class Run {
public:
    Run(uint32_t kbit, uint8_t tag, const Options& options, const Progress& progress)
            : bitrate_(kbit * 1000),
              tag_(tag),
              options_(options),
              progress_(progress),
              checker_{SequenceChecker(0, tag), SequenceChecker(1, tag)} {
        result_.kbit = kbit;
        for (auto& ring : sent_) ring.resize(kInFlight);
    }

    RateRun go(const std::atomic<bool>& stop) {
        RateRun run;
        ChannelConfig config;
        std::memset(&config, 0, sizeof config);
        config.baudrate = bitrate_;
        config.sample_point = can::sample_point_for(bitrate_);
        for (int ch = 0; ch < 2; ++ch) result_.init_code[ch] = PELAX_InitCAN(kKind, kDevice, ch, &config);
        for (int ch = 0; ch < 2; ++ch) {
            if (result_.init_code[ch] == 0) result_.open_code[ch] = PELAX_OpenCAN(kKind, kDevice, ch);
        }
        const bool started = result_.init_code[0] == 0 && result_.init_code[1] == 0 && result_.open_code[0] == 0 &&
                             result_.open_code[1] == 0;
        if (started) {
            for (int ch = 0; ch < 2; ++ch) errors_[ch].start(ch);
            const uint64_t sending = now_ns();
            run.interrupted = send_and_check(stop);
            run.checked_ns = now_ns() - sending;
            const uint64_t draining = now_ns();
            run.interrupted = drain(stop) || run.interrupted;
            run.drain_ns = now_ns() - draining;
            for (int ch = 0; ch < 2; ++ch) {
                errors_[ch].finish();
                result_.errors[ch] = errors_[ch].result();
            }
        }
        for (int ch = 0; ch < 2; ++ch) {
            if (result_.init_code[ch] == 0) result_.close_code[ch] = PELAX_CloseCAN(kKind, kDevice, ch);
        }
        for (int d = 0; d < 2; ++d) {
            result_.direction[d].sent = sent_count_[d];
            result_.direction[d].counts = checker_[d].result(sent_count_[d]);
            result_.direction[d].drained = result_.direction[d].counts.lost == 0;
            run.latency[d] = latency_of(latency_[d]);
            DirectionResult& direction = result_.direction[d];
            if (run.checked_ns > 0) direction.load = double(bits_sent_[d]) * 1e9 / (double(run.checked_ns) * bitrate_);
            direction.load_asked = options_.load / 2;
        }
        result_.interrupted = run.interrupted;
        run.result = result_;
        return run;
    }

private:
    // Sends both ways for the set time; true when stopped early.
    bool send_and_check(const std::atomic<bool>& stop) {
        const uint64_t start = now_ns();
        const uint64_t end = start + static_cast<uint64_t>(options_.seconds * 1e9);
        uint64_t next_send[2] = {start, start};
        uint64_t next_progress = start;
        const RestLimits limits = rest_limits();
        for (uint64_t now = start; now < end; now = now_ns()) {
            if (stop.load()) return true;
            if (progress_ && now >= next_progress) {
                progress_(double(now - start) / double(end - start), sent_count_[0], sent_count_[1]);
                next_progress = now + kProgressEveryNs;
            }
            for (int d = 0; d < 2; ++d) {
                if (now < next_send[d]) continue;
                FrameRecord frame = checked_frame(d, sequence_[d] + 1, tag_);
                const uint64_t pause = pause_after_ns(frame, bitrate_, options_.load, 2);
                int32_t accepted = 0;
                const uint64_t handed_over = now_ns();
                note_failure(
                    result_.call_failure[d], "PELAX_Transmit", PELAX_Transmit(kKind, kDevice, d, &frame, 1, &accepted));
                if (accepted == 0) {
                    // Transmit queue full: the same frame again next time, and
                    // the time it waits counts against the transmitter.
                    if (refused_since_[d] == 0) refused_since_[d] = next_send[d];
                    continue;
                }
                // Late past the next frame too (a host stopped, starved of
                // the processor or held up in a call): the frames the
                // skipped time would have held were due, and not sent.
                if (refused_since_[d] == 0) behind_[d] += frames_skipped(next_send[d], now, pause);
                end_refusal(d, now, pause);
                ++sequence_[d];
                ++sent_count_[d];
                bits_sent_[d] += bus_bits(frame);
                sent_[d][sequence_[d] % kInFlight] = {sequence_[d], handed_over};
                // The loop polls for the oldest frame still on its way.
                newest_expected_[d] = handed_over + bus_bits(frame) * 1'000'000'000ull / bitrate_;
                if (loop_.arrived[d]) {
                    awaited_[d] = sequence_[d];
                    loop_.expected_arrival_ns[d] = newest_expected_[d];
                    loop_.arrived[d] = false;
                }
                // Late (a busy host) is caught up by one frame at most, never in a burst.
                next_send[d] = std::max(next_send[d] + pause, now);
            }
            receive(now);
            // Nothing due for a while: sleep instead of spinning a core.
            loop_.now_ns = now_ns();
            for (int d = 0; d < 2; ++d) loop_.next_send_ns[d] = refused_since_[d] != 0 ? loop_.now_ns : next_send[d];
            if (const uint64_t rest = rest_before_next_job(loop_, limits); rest != 0) {
                std::this_thread::sleep_for(
                    std::chrono::nanoseconds(std::min(rest, end - std::min(end, loop_.now_ns))));
            }
        }
        for (int d = 0; d < 2; ++d) {
            const uint64_t pause = pause_after_ns(checked_frame(d, sequence_[d] + 1, tag_), bitrate_, options_.load, 2);
            // Still late when the time was up: the frames due until then were not sent.
            if (refused_since_[d] == 0 && end > next_send[d] && pause > 0) {
                behind_[d] += double(end - next_send[d]) / double(pause);
            }
            end_refusal(d, end, pause);
            result_.direction[d].behind_due = static_cast<uint64_t>(behind_[d]);
        }
        return false;
    }

    // The queue took a frame again (or sending ended) at `now`: the time it
    // refused, and the frames the pacing had due meanwhile.
    void end_refusal(int d, uint64_t now, uint64_t pause) {
        if (refused_since_[d] == 0) return;
        const uint64_t refused = now > refused_since_[d] ? now - refused_since_[d] : 0;
        result_.direction[d].queue_full_ns += refused;
        result_.direction[d].refused_due += pause > 0 ? refused / pause : 0;
        refused_since_[d] = 0;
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
        for (uint64_t now = start; rule.go_on(now, settled()); now = now_ns()) {
            if (stop.load()) return true;
            // What is still missing is late: polled for a few thousand times a second.
            if (!receive(now)) std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        return false;
    }

    // One receive pass over both channels; true when a frame arrived.
    bool receive(uint64_t now) {
        bool arrived = false;
        for (int ch = 0; ch < 2; ++ch) {
            FrameRecord frame;
            uint64_t taken = 0;
            if (!take_frame(ch, frame, taken, result_.call_failure[ch])) continue;
            arrived = true;
            const int direction = 1 - ch;  // channel 1 receives what channel 0 sends
            checker_[direction].on_frame(frame);
            const Sent& sent = sent_[direction][sequence_of(frame) % kInFlight];
            if (is_from(frame, direction, tag_) && !loop_.arrived[direction] &&
                sequence_of(frame) >= awaited_[direction]) {
                // Arrived; now the newest frame sent, if it is still on its way.
                if (sequence_of(frame) < sequence_[direction]) {
                    awaited_[direction] = sequence_[direction];
                    loop_.expected_arrival_ns[direction] = newest_expected_[direction];
                } else {
                    loop_.arrived[direction] = true;
                }
            }
            if (is_from(frame, direction, tag_) && sent.sequence == sequence_of(frame) && sent.sequence != 0 &&
                taken >= sent.at_ns) {
                latency_[direction].record(taken - sent.at_ns);
            }
        }
        if (now - last_error_read_ >= kErrorReadEveryNs) read_errors();
        return arrived;
    }

    void read_errors() {
        last_error_read_ = now_ns();
        for (ErrorWatch& watch : errors_) watch.read();
    }

    uint32_t bitrate_;
    uint8_t tag_;
    const Options& options_;
    const Progress& progress_;
    RateResult result_;
    SequenceChecker checker_[2];
    uint32_t sequence_[2] = {0, 0};
    uint64_t sent_count_[2] = {0, 0};
    std::vector<Sent> sent_[2];
    LatencyHistogram latency_[2];
    ErrorWatch errors_[2];
    uint64_t last_error_read_ = 0;
    uint64_t refused_since_[2] = {0, 0};  // when the queue began to refuse a frame that was due
    double behind_[2] = {0, 0};           // frames due while the host was late, so far
    LoopState loop_;                      // what the loop waits for, to know when it may sleep
    uint32_t awaited_[2] = {0, 0};        // the frame the loop polls for
    uint64_t newest_expected_[2] = {0, 0};
    uint64_t bits_sent_[2] = {0, 0};
};

}  // namespace

RateRun run_rate(
    uint32_t kbit, uint8_t tag, const Options& options, const std::atomic<bool>& stop, const Progress& progress) {
    return Run(kbit, tag, options, progress).go(stop);
}

}  // namespace traffic_check
