// The words the traffic test's three threads share. Each is a whole 32-bit
// word read and written atomically; no lock is taken and no ordering between
// the words is relied on.
#ifndef TRAFFIC_SHARED_STATE_H
#define TRAFFIC_SHARED_STATE_H

#include <atomic>
#include <cstdint>

namespace traffic {

// Set: the sender transmits. Written by the console thread only.
extern std::atomic<uint32_t> send_enabled;
// Set once the close sequence has run. Cleared by the main thread at start.
extern std::atomic<uint32_t> device_closed;

// Frame counters, shown by the console thread.
extern std::atomic<uint32_t> test_recv_count1;  // received on channel 0 (main thread)
extern std::atomic<uint32_t> test_recv_count2;  // received on channel 1 (main thread)
extern std::atomic<uint32_t> test_send_count3;  // sent on channel 0 (sender thread)
extern std::atomic<uint32_t> test_send_count4;  // sent on channel 1 (sender thread)

// The one writer of a counter adds one to it.
inline void count_one(std::atomic<uint32_t>& counter) { counter.fetch_add(1, std::memory_order_relaxed); }

}  // namespace traffic

#endif
