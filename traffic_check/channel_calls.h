// The device calls both kinds of run make on a channel: taking the next
// frame waiting, and watching the error counters over a rate. A failed
// call is kept (the first one per channel) for the verdict.
#ifndef TRAFFIC_CHECK_CHANNEL_CALLS_H
#define TRAFFIC_CHECK_CHANNEL_CALLS_H

#include <cstdint>

#include "device/device_library.h"
#include "traffic_check/error_picture.h"
#include "traffic_check/verdict.h"

namespace traffic_check {

uint64_t now_ns();  // the steady clock

// How often a run reads the error counters, and reports its progress.
inline constexpr uint64_t kErrorReadEveryNs = 10'000'000;
inline constexpr uint64_t kProgressEveryNs = 100'000'000;

// Keeps the first failed call.
void note_failure(ChannelCallFailure& failure, const char* operation, int32_t code);

// The next frame waiting on the channel and when it was taken; false when none.
bool take_frame(int channel, FrameRecord& frame, uint64_t& taken_ns, ChannelCallFailure& failure);

// One channel's error counters: read at the start, now and then, and at the end.
class ErrorWatch {
public:
    void start(int channel);
    void read();    // the picture so far
    void finish();  // a last read; then result() holds the rate's figures
    ChannelErrorResult result() const;

private:
    void note(int32_t code);

    int channel_ = 0;
    ErrorPicture picture_;
    ErrorInfo last_{};
    int32_t read_code_ = 0;
};

}  // namespace traffic_check

#endif
