#include "traffic_check/rate_run.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "device/device_library.h"
#include "traffic/channel_prompt.h"
#include "traffic_check/checked_frames.h"
#include "traffic_check/pacing.h"

namespace traffic_check {

namespace {

constexpr int32_t kKind = pelax::kKindCode;
constexpr int32_t kDevice = pelax::kDeviceIndex;
constexpr uint64_t kErrorReadEveryNs = 10'000'000;
constexpr uint64_t kProgressEveryNs = 100'000'000;
constexpr size_t kInFlight = 1 << 16;  // send times kept by sequence number, for the latency

uint64_t now_ns() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

uint32_t sequence_of(const FrameRecord& frame) {
    return uint32_t{frame.data[0]} | uint32_t{frame.data[1]} << 8 | uint32_t{frame.data[2]} << 16 |
           uint32_t{frame.data[3]} << 24;
}

Latency latency_of(std::vector<uint32_t>& samples_us) {
    Latency latency;
    latency.samples = samples_us.size();
    if (samples_us.empty()) return latency;
    std::sort(samples_us.begin(), samples_us.end());
    latency.median_us = samples_us[samples_us.size() / 2];
    latency.p99_us = samples_us[std::min(samples_us.size() - 1, samples_us.size() * 99 / 100)];
    latency.max_us = samples_us.back();
    return latency;
}

struct Sent {
    uint32_t sequence = 0;
    uint64_t at_ns = 0;
};

class Run {
public:
    Run(uint32_t kbit, const Options& options, const Progress& progress)
        : bitrate_(kbit * 1000), options_(options), progress_(progress) {
        result_.kbit = kbit;
        for (auto& ring : sent_) ring.resize(kInFlight);
    }

    RateRun go(const std::atomic<bool>& stop) {
        RateRun run;
        ChannelConfig config;
        std::memset(&config, 0, sizeof config);
        config.baudrate = bitrate_;
        config.sample_point = traffic::sample_point_for(bitrate_);
        for (int ch = 0; ch < 2; ++ch) result_.init_code[ch] = PELAX_InitCAN(kKind, kDevice, ch, &config);
        for (int ch = 0; ch < 2; ++ch) {
            if (result_.init_code[ch] == 0) result_.open_code[ch] = PELAX_OpenCAN(kKind, kDevice, ch);
        }
        const bool started = result_.init_code[0] == 0 && result_.init_code[1] == 0 && result_.open_code[0] == 0 &&
                             result_.open_code[1] == 0;
        if (started) {
            for (int ch = 0; ch < 2; ++ch) (void)PELAX_ReadErrorInfo(kKind, kDevice, ch, &before_[ch]);
            run.interrupted = send_and_check(stop);
            drain(stop);
            read_errors();
            for (int ch = 0; ch < 2; ++ch) {
                ChannelErrorResult& e = result_.errors[ch];
                e.final_tec = last_[ch].send_error;
                e.final_rec = last_[ch].receive_error;
                e.bus_offs = uint32_t(last_[ch].bus_off_count - before_[ch].bus_off_count);
                e.overruns = uint32_t(last_[ch].overrun_count - before_[ch].overrun_count);
                e.last_error = last_[ch].last_error;
            }
        }
        for (int ch = 0; ch < 2; ++ch) (void)PELAX_CloseCAN(kKind, kDevice, ch);
        for (int d = 0; d < 2; ++d) {
            result_.direction[d].sent = sent_count_[d];
            result_.direction[d].counts = checker_[d].result(sent_count_[d]);
            result_.direction[d].drained = drained_;
            run.latency[d] = latency_of(latency_us_[d]);
        }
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
        for (uint64_t now = start; now < end; now = now_ns()) {
            if (stop.load()) return true;
            if (progress_ && now >= next_progress) {
                progress_(double(now - start) / double(end - start), sent_count_[0], sent_count_[1]);
                next_progress = now + kProgressEveryNs;
            }
            for (int d = 0; d < 2; ++d) {
                if (now < next_send[d]) continue;
                FrameRecord frame = checked_frame(d, sequence_[d] + 1);
                int32_t accepted = 0;
                (void)PELAX_Transmit(kKind, kDevice, d, &frame, 1, &accepted);
                if (accepted == 0) continue;  // transmit queue full: the same frame again next time
                ++sequence_[d];
                ++sent_count_[d];
                sent_[d][sequence_[d] % kInFlight] = {sequence_[d], now};
                const uint64_t pause = pause_after_ns(frame, bitrate_, options_.load, 2);
                // Late (a busy host) is caught up by one frame at most, never in a burst.
                next_send[d] = std::max(next_send[d] + pause, now);
            }
            receive(now);
        }
        return false;
    }

    // Until everything sent has been judged, or nothing arrives for a while
    // (the frames are gone, not on their way), or the bound runs out.
    void drain(const std::atomic<bool>& stop) {
        const uint64_t frame_ns = 135ull * 1'000'000'000 / bitrate_;
        const uint64_t quiet_for = std::max<uint64_t>(100'000'000, 50 * frame_ns);
        const uint64_t bound = now_ns() + std::max<uint64_t>(2'000'000'000, 500 * frame_ns);
        uint64_t last_arrival = now_ns();
        drained_ = false;
        for (uint64_t now = now_ns(); now < bound && !stop.load(); now = now_ns()) {
            if (receive(now)) last_arrival = now;
            if (checker_[0].result(sent_count_[0]).lost == 0 && checker_[1].result(sent_count_[1]).lost == 0) {
                drained_ = true;
                return;
            }
            if (now - last_arrival > quiet_for) {
                drained_ = true;
                return;
            }
        }
    }

    // One receive pass over both channels; true when a frame arrived.
    bool receive(uint64_t now) {
        bool arrived = false;
        for (int ch = 0; ch < 2; ++ch) {
            uint32_t waiting = 0;
            (void)PELAX_GetReceiveCount(kKind, kDevice, ch, &waiting);
            if (waiting == 0) continue;
            FrameRecord frame;
            int32_t got = 0;
            (void)PELAX_Receive(kKind, kDevice, ch, &frame, 1, &got);
            if (got == 0) continue;
            arrived = true;
            const int direction = 1 - ch;  // channel 1 receives what channel 0 sends
            checker_[direction].on_frame(frame);
            const Sent& sent = sent_[direction][sequence_of(frame) % kInFlight];
            if (frame.id == kDirectionId[direction] && sent.sequence == sequence_of(frame) && sent.sequence != 0) {
                latency_us_[direction].push_back(static_cast<uint32_t>((now - sent.at_ns) / 1000));
            }
        }
        if (now - last_error_read_ >= kErrorReadEveryNs) read_errors();
        return arrived;
    }

    void read_errors() {
        last_error_read_ = now_ns();
        for (int ch = 0; ch < 2; ++ch) {
            if (PELAX_ReadErrorInfo(kKind, kDevice, ch, &last_[ch]) != 0) continue;
            result_.errors[ch].highest_tec = std::max<int>(result_.errors[ch].highest_tec, last_[ch].send_error);
            result_.errors[ch].highest_rec = std::max<int>(result_.errors[ch].highest_rec, last_[ch].receive_error);
        }
    }

    uint32_t bitrate_;
    const Options& options_;
    const Progress& progress_;
    RateResult result_;
    SequenceChecker checker_[2] = {SequenceChecker(0), SequenceChecker(1)};
    uint32_t sequence_[2] = {0, 0};
    uint64_t sent_count_[2] = {0, 0};
    std::vector<Sent> sent_[2];
    std::vector<uint32_t> latency_us_[2];
    ErrorInfo before_[2] = {};
    ErrorInfo last_[2] = {};
    uint64_t last_error_read_ = 0;
    bool drained_ = true;
};

}  // namespace

RateRun run_rate(uint32_t kbit, const Options& options, const std::atomic<bool>& stop, const Progress& progress) {
    return Run(kbit, options, progress).go(stop);
}

}  // namespace traffic_check
