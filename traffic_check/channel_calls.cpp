/*
 * Wraps the library calls for receiving and for error counters, so that a nonzero code is
 * remembered while the run goes on. take_frame() asks for the waiting count before it fetches.
 * ErrorWatch feeds its picture from start(), then read(), then finish(), and result() joins the
 * picture's figures with the first failed code.
 */
#include "traffic_check/channel_calls.h"

#include <chrono>

namespace traffic_check {

namespace {

constexpr int32_t kKind = pelax::kKindCode;
constexpr int32_t kDevice = pelax::kDeviceIndex;

}  // namespace

uint64_t now_ns() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

void note_failure(ChannelCallFailure& failure, const char* operation, int32_t code) {
    // A set operation marks that a failure is already kept: after codes 5 and then 7, 5 stays.
    if (code != 0 && failure.operation == nullptr) failure = {operation, code};
}

bool take_frame(int channel, FrameRecord& frame, uint64_t& taken_ns, ChannelCallFailure& failure) {
    uint32_t waiting = 0;
    note_failure(failure, "PELAX_GetReceiveCount", PELAX_GetReceiveCount(kKind, kDevice, channel, &waiting));
    // Also ends here when the count call failed and left waiting at 0.
    if (waiting == 0) return false;
    int32_t got = 0;
    note_failure(failure, "PELAX_Receive", PELAX_Receive(kKind, kDevice, channel, &frame, 1, &got));
    taken_ns = now_ns();
    return got != 0;
}

void ErrorWatch::note(int32_t code) {
    if (code != 0 && read_code_ == 0) read_code_ = code;
}

void ErrorWatch::start(int channel) {
    channel_ = channel;
    ErrorInfo first{};
    const int32_t code = PELAX_ReadErrorInfo(kKind, kDevice, channel_, &first);
    note(code);
    // A failed read adds nothing to the picture; only its code is kept.
    if (code == 0) picture_.start(first);
}

void ErrorWatch::read() {
    const int32_t code = PELAX_ReadErrorInfo(kKind, kDevice, channel_, &last_);
    note(code);
    if (code == 0) picture_.add(last_);
}

void ErrorWatch::finish() {
    const int32_t code = PELAX_ReadErrorInfo(kKind, kDevice, channel_, &last_);
    note(code);
    if (code == 0) picture_.finish(last_);
}

ChannelErrorResult ErrorWatch::result() const {
    ChannelErrorResult result = picture_.result();
    result.read_code = read_code_;
    return result;
}

}  // namespace traffic_check
