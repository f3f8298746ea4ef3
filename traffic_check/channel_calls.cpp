#include "traffic_check/channel_calls.h"

#include <algorithm>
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
    if (code != 0 && failure.operation == nullptr) failure = {operation, code};
}

bool take_frame(int channel, FrameRecord& frame, uint64_t& taken_ns, ChannelCallFailure& failure) {
    uint32_t waiting = 0;
    note_failure(failure, "PELAX_GetReceiveCount", PELAX_GetReceiveCount(kKind, kDevice, channel, &waiting));
    if (waiting == 0) return false;
    int32_t got = 0;
    note_failure(failure, "PELAX_Receive", PELAX_Receive(kKind, kDevice, channel, &frame, 1, &got));
    taken_ns = now_ns();
    return got != 0;
}

void ErrorWatch::note(int32_t code) {
    if (code != 0 && result_.read_code == 0) result_.read_code = code;
}

void ErrorWatch::start(int channel) {
    channel_ = channel;
    note(PELAX_ReadErrorInfo(kKind, kDevice, channel_, &before_));
}

void ErrorWatch::read() {
    const int32_t code = PELAX_ReadErrorInfo(kKind, kDevice, channel_, &last_);
    note(code);
    if (code != 0) return;
    result_.highest_tec = std::max<int>(result_.highest_tec, last_.send_error);
    result_.highest_rec = std::max<int>(result_.highest_rec, last_.receive_error);
}

void ErrorWatch::finish() {
    read();
    result_.final_tec = last_.send_error;
    result_.final_rec = last_.receive_error;
    result_.bus_offs = uint32_t(last_.bus_off_count - before_.bus_off_count);
    result_.overruns = uint32_t(last_.overrun_count - before_.overrun_count);
    result_.last_error = last_.last_error;
}

}  // namespace traffic_check
