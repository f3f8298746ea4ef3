/*
 * Sends numbered frames on both channels from a loop that checks device_closed before each round
 * and send_enabled before each pass. The channel records are used by this thread alone and need no
 * lock; other threads see its progress through the atomic counters and sender_ended.
 */
#include "traffic/sender_thread.h"

#include <atomic>
#include <cstring>

#include "can/classical_frame.h"
#include "can/little_endian.h"
#include "platform/platform.h"
#include "traffic/device_address.h"
#include "traffic/library_gate.h"
#include "traffic/shared_state.h"

namespace traffic {

namespace {

constexpr unsigned kPassSleepMs = 10;
constexpr uint8_t kDataLength = can::kMaxDataLength;  // a full frame

SenderChannel sender_channels[2];
std::atomic<bool> sender_ended{false};

void send_one(int32_t channel, SenderChannel& state, std::atomic<uint32_t>& sent) {
    // Raised before the transmit, so the first frame carries 1, and a frame the library did not
    // take leaves a gap in the numbers.
    ++state.counter;  // wraps to 0 after 0xFFFFFFFF
    // 258 is stored as 02 01 00 00; data[4..7] stay zero from the preparation.
    can::put_little_endian(state.frame.data, state.counter, 4);
    (void)PELAX_Transmit(kKind, kDevice, channel, &state.frame, 1, &state.result);
    if (state.result != 0) count_one(sent);
}

}  // namespace

void prepare_sender_channel(SenderChannel& channel) {
    std::memset(&channel.frame, 0, sizeof channel.frame);
    channel.frame.data_len = kDataLength;
    channel.counter = 0;
    channel.result = 0;
}

void send_pass(SenderChannel channels[2]) {
    if (!library_pass_begin()) return;
    send_one(0, channels[0], test_send_count3);
    send_one(1, channels[1], test_send_count4);
    library_pass_end();
}

void sender_thread() {
    prepare_sender_channel(sender_channels[0]);
    prepare_sender_channel(sender_channels[1]);
    while (device_closed.load() == 0) {
        if (send_enabled.load() != 0) send_pass(sender_channels);
        platform::sleep_ms(kPassSleepMs);
    }
    sender_ended.store(true);
}

bool sender_thread_ended() { return sender_ended.load(); }

}  // namespace traffic
