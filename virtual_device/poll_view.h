// What PELAX_GetReceiveCount answers from without the library's lock.
//
// The program polls both channels in a busy loop; taking the lock on every
// poll would make the sender and console threads wait for it. Instead the
// library publishes, under its lock after every call, each channel's waiting
// count, whether that channel may be answered without the lock, and until
// when the bus model has no event due. A poll is answered from the view while
// that time has not come.
//
// Contract: every poll reads the clock, so a frame that completes on the bus
// shows up at the first poll after it, however long the caller rests between
// polls, and is never lost: once the clock has passed the published time, the
// poll goes to the locked path, which runs the bus model. (Reading it on every
// 32nd poll only, as this once did, spared a busy loop a clock read per poll
// and showed a frame to a loop that rests a millisecond between polls up to
// 31 ms late.)
//
// publish() is called with the library's lock held; answer() from any
// thread without it.
#ifndef VIRTUAL_DEVICE_POLL_VIEW_H
#define VIRTUAL_DEVICE_POLL_VIEW_H

#include <atomic>
#include <cstdint>
#include <optional>

#include "device/device_library.h"

namespace virtual_device {

class PollView {
public:
    static constexpr int kChannels = pelax::kChannelCount;

    struct Channel {
        uint32_t waiting;
        bool answers_without_lock;  // started, and nothing (trace, forced result) needs the locked path
    };

    void publish(const Channel (&channels)[kChannels], uint64_t quiet_until_ns) {
        for (int ch = 0; ch < kChannels; ++ch) {
            waiting_[ch].store(channels[ch].waiting, std::memory_order_relaxed);
            without_lock_[ch].store(channels[ch].answers_without_lock, std::memory_order_relaxed);
        }
        quiet_until_ns_.store(quiet_until_ns, std::memory_order_release);
    }

    // The waiting count for channel (0 or 1), or nothing when the caller must
    // take the lock. now_ns() is the library's clock.
    template <class Clock>
    std::optional<uint32_t> answer(int channel, Clock&& now_ns) {
        if (!without_lock_[channel].load(std::memory_order_relaxed)) return std::nullopt;
        if (now_ns() >= quiet_until_ns_.load(std::memory_order_acquire)) return std::nullopt;
        return waiting_[channel].load(std::memory_order_relaxed);
    }

private:
    std::atomic<uint64_t> quiet_until_ns_{0};
    std::atomic<uint32_t> waiting_[kChannels] = {};
    std::atomic<bool> without_lock_[kChannels] = {};
};

}  // namespace virtual_device

#endif
