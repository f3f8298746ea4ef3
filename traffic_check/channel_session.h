// One channel of a rate on the device library, as both the two-channel
// check and every link-test role run it: started at the rate and closed
// again, its error counters watched, every frame waiting taken in one pass
// with the time the bus delivered it, frames handed to its transmit queue,
// and its first failed call kept for the verdict.
#ifndef TRAFFIC_CHECK_CHANNEL_SESSION_H
#define TRAFFIC_CHECK_CHANNEL_SESSION_H

#include <atomic>
#include <cstdint>
#include <functional>

#include "device/device_library.h"
#include "traffic_check/error_picture.h"
#include "traffic_check/frame_time.h"
#include "traffic_check/verdict.h"

namespace traffic_check {

uint64_t now_ns();  // the steady clock

// How often a run reads the error counters, and reports its progress.
inline constexpr uint64_t kErrorReadEveryNs = 10'000'000;
inline constexpr uint64_t kProgressEveryNs = 100'000'000;

// Keeps the first failed call.
void note_failure(ChannelCallFailure& failure, const char* operation, int32_t code);

// Sleeps after a loop's pass: until next_due_ns (kNothingDue: nothing is
// due), never less than the loop's least rest nor more than its longest.
void rest_until(uint64_t next_due_ns);

// The passes of a rate, until go_on(now) says it is over: pass(now) does
// one and returns when the next is due (kNothingDue: nothing is), and the
// loop rests until then. True when `stop` ended it (Ctrl-C).
template <typename GoOn, typename Pass>
bool run_passes(const std::atomic<bool>& stop, GoOn&& go_on, Pass&& pass) {
    for (uint64_t now = now_ns(); go_on(now); now = now_ns()) {
        if (stop.load()) return true;
        rest_until(pass(now));
    }
    return false;
}

// How far the sending is (0 to 1) and the frames sent each way so far;
// called about ten times a second while the rate sends.
using Progress = std::function<void(double done, uint64_t sent0, uint64_t sent1)>;

// Reports a rate's progress kProgressEveryNs apart, from start to end.
class ProgressTicker {
public:
    ProgressTicker(const Progress& progress, uint64_t start_ns, uint64_t end_ns)
            : progress_(progress), start_ns_(start_ns), end_ns_(end_ns), next_ns_(start_ns) {}

    void at(uint64_t now, uint64_t sent0, uint64_t sent1) {
        if (!progress_ || now < next_ns_) return;
        progress_(double(now - start_ns_) / double(end_ns_ - start_ns_), sent0, sent1);
        next_ns_ = now + kProgressEveryNs;
    }

private:
    const Progress& progress_;
    uint64_t start_ns_;
    uint64_t end_ns_;
    uint64_t next_ns_;
};

// One channel's error counters: read at the start, now and then, and at the end.
class ErrorWatch {
public:
    void start(int32_t device, int channel);
    void read();    // the picture so far
    void finish();  // a last read; then result() holds the rate's figures
    ChannelErrorResult result() const;
    ErrorReading latest() const { return picture_.latest(); }

private:
    void note(int32_t code);

    int32_t device_ = pelax::kDeviceIndex;
    int channel_ = 0;
    ErrorPicture picture_;
    ErrorInfo last_{};
    int32_t read_code_ = 0;
};

struct ChannelCodes {
    int32_t init = 0;
    int32_t open = 0;
    int32_t close = 0;
};

class ChannelSession {
public:
    ChannelSession(int32_t device, int channel) : device_(device), channel_(channel) {}

    int channel() const { return channel_; }
    // InitCAN at the rate, then OpenCAN: each true when it took (open()
    // only tries after an init that took).
    bool init(uint32_t bitrate);
    bool open();
    bool started() const { return started_ns_ != 0; }
    // The error counters' first and last reads, around the rate's frames.
    void begin_error_watch() { errors_.start(device_, channel_); }
    void end_error_watch() { errors_.finish(); }
    // CloseCAN where InitCAN took.
    void close();

    // Takes the frames waiting now (as many as PELAX_GetReceiveCount says),
    // each handed to on_frame(frame, taken_ns); how many it took.
    template <typename OnFrame>
    uint32_t receive_waiting(OnFrame&& on_frame) {
        uint32_t waiting = 0;
        note_failure(failure_, "PELAX_GetReceiveCount",
            PELAX_GetReceiveCount(pelax::kKindCode, device_, channel_, &waiting));
        uint32_t taken = 0;
        for (; taken < waiting && taken < kMostPerPass; ++taken) {
            FrameRecord frame;
            if (!take(frame)) break;
            on_frame(frame, now_ns());
        }
        return taken;
    }
    // When the bus delivered a frame taken at taken_ns; sent_ns: when it
    // (or what it answers) was handed over, 0 when not known.
    FrameTime bus_time(const FrameRecord& frame, uint64_t taken_ns, uint64_t sent_ns = 0) const {
        return frame_time(frame.time_stamp, started_ns_, taken_ns, sent_ns);
    }

    // true when the transmit queue took the frame.
    bool transmit(FrameRecord& frame);
    // Reads the error counters when kErrorReadEveryNs passed since the last read.
    void watch_errors(uint64_t now);

    const ChannelCodes& codes() const { return codes_; }
    const ChannelCallFailure& failure() const { return failure_; }
    ChannelErrorResult errors() const { return errors_.result(); }
    ErrorReading latest_errors() const { return errors_.latest(); }

private:
    // Frames one pass takes at most, so that sending is never held up long.
    static constexpr uint32_t kMostPerPass = 1024;

    bool take(FrameRecord& frame);

    int32_t device_;
    int channel_;
    ChannelCodes codes_;
    ChannelCallFailure failure_;
    ErrorWatch errors_;
    uint64_t started_ns_ = 0;  // when OpenCAN returned; 0: not started
    uint64_t last_error_read_ns_ = 0;
};

}  // namespace traffic_check

#endif
