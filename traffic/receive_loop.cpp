/*
 * Polls channel 0, then channel 1, inside one gate pass until device_closed is set; a refused pass
 * touches neither the library nor the counters.
 */
#include "traffic/receive_loop.h"

#include "traffic/device_address.h"
#include "traffic/library_gate.h"
#include "traffic/shared_state.h"

namespace traffic {

namespace {

void receive_one(int32_t channel, ReceiveChannel& state, std::atomic<uint32_t>& received) {
    (void)PELAX_GetReceiveCount(kKind, kDevice, channel, &state.waiting);
    // Nothing waits, so no receive is made and result keeps its value from an earlier fetch.
    if (state.waiting == 0) return;
    (void)PELAX_Receive(kKind, kDevice, channel, &state.buffer, 1, &state.result);
    if (state.result != 0) count_one(received);
}

}  // namespace

void receive_pass(ReceiveChannel channels[2]) {
    if (!library_pass_begin()) return;
    receive_one(0, channels[0], test_recv_count1);
    receive_one(1, channels[1], test_recv_count2);
    library_pass_end();
}

void run_receive_loop(ReceiveChannel channels[2]) {
    while (device_closed.load() == 0) receive_pass(channels);
}

}  // namespace traffic
