/*
 * Constant-initialised to zero, so sending is off and the counters read 0 before any thread
 * starts.
 */
#include "traffic/shared_state.h"

namespace traffic {

std::atomic<uint32_t> send_enabled{0};
std::atomic<uint32_t> device_closed{0};
std::atomic<uint32_t> test_recv_count1{0};
std::atomic<uint32_t> test_recv_count2{0};
std::atomic<uint32_t> test_send_count3{0};
std::atomic<uint32_t> test_send_count4{0};

}  // namespace traffic
