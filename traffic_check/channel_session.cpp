/*
 * Runs one channel through a rate: init(), open(), the error watch around the frames, then
 * close(). Library codes are stored, not thrown: the setup and close codes in codes_, the first
 * failed count, receive or transmit in failure_, the first failed error read in the watch. open()
 * records started_ns_, which bus_time() later passes on with each frame's stamp.
 */
#include "traffic_check/channel_session.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "can/menu_rates.h"
#include "traffic_check/loop_rest.h"

namespace traffic_check {

namespace {

constexpr int32_t kKind = pelax::kKindCode;

}  // namespace

uint64_t now_ns() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

void note_failure(ChannelCallFailure& failure, const char* operation, int32_t code) {
    if (code != 0 && failure.operation == nullptr) failure = {operation, code};
}

void rest_until(uint64_t next_due_ns) {
    static const RestLimits limits = rest_limits();
    std::this_thread::sleep_for(std::chrono::nanoseconds(rest_before(now_ns(), next_due_ns, limits)));
}

void ErrorWatch::note(int32_t code) {
    if (code != 0 && read_code_ == 0) read_code_ = code;
}

void ErrorWatch::start(int32_t device, int channel) {
    device_ = device;
    channel_ = channel;
    ErrorInfo first{};
    const int32_t code = PELAX_ReadErrorInfo(kKind, device_, channel_, &first);
    note(code);
    if (code == 0) picture_.start(first);
}

void ErrorWatch::read() {
    const int32_t code = PELAX_ReadErrorInfo(kKind, device_, channel_, &last_);
    note(code);
    if (code == 0) picture_.add(last_);
}

void ErrorWatch::finish() {
    const int32_t code = PELAX_ReadErrorInfo(kKind, device_, channel_, &last_);
    note(code);
    if (code == 0) picture_.finish(last_);
}

ChannelErrorResult ErrorWatch::result() const {
    ChannelErrorResult result = picture_.result();
    result.read_code = read_code_;
    return result;
}

bool ChannelSession::init(uint32_t bitrate) {
    ChannelConfig config;
    // Zeroed first, so fields not set below reach the library as 0.
    std::memset(&config, 0, sizeof config);
    config.baudrate = bitrate;
    config.sample_point = can::sample_point_for(bitrate);
    codes_.init = PELAX_InitCAN(kKind, device_, channel_, &config);
    return codes_.init == 0;
}

bool ChannelSession::open() {
    // A channel that failed to initialise is not opened, so started_ns_ stays 0 and started()
    // false.
    if (codes_.init != 0) return false;
    codes_.open = PELAX_OpenCAN(kKind, device_, channel_);
    if (codes_.open != 0) return false;
    started_ns_ = now_ns();
    return true;
}

void ChannelSession::close() {
    // Depends on init alone, so a channel whose open failed is closed too.
    if (codes_.init == 0) codes_.close = PELAX_CloseCAN(kKind, device_, channel_);
}

bool ChannelSession::take(FrameRecord& frame) {
    // Stays 0 if the call fails without writing it, which ends the receive pass.
    int32_t got = 0;
    note_failure(failure_, "PELAX_Receive", PELAX_Receive(kKind, device_, channel_, &frame, 1, &got));
    return got != 0;
}

bool ChannelSession::transmit(FrameRecord& frame) {
    int32_t accepted = 0;
    note_failure(failure_, "PELAX_Transmit", PELAX_Transmit(kKind, device_, channel_, &frame, 1, &accepted));
    return accepted != 0;
}

void ChannelSession::watch_errors(uint64_t now) {
    // With the last read at 50 ms, a call at 59 ms returns and one at 60 ms reads. The next
    // interval counts from now, so a late pass is not followed by catch-up reads.
    if (now - last_error_read_ns_ < kErrorReadEveryNs) return;
    last_error_read_ns_ = now;
    errors_.read();
}

}  // namespace traffic_check
