// How many frames the pure bus model simulates per CPU-second.
//
//   ./build/bin/bus_model_bench
#include <benchmark/benchmark.h>

#include "can/little_endian.h"
#include "virtual_device/bus_model.h"

namespace {

using virtual_device::BusModel;
using virtual_device::CanFrame;

constexpr uint64_t kBit1000k = 1000;

CanFrame program_frame(uint32_t counter) {
    CanFrame frame;
    frame.dlc = 8;
    can::put_little_endian(frame.data, counter, 4);
    return frame;
}

// Both channels keep their queues full; every frame is acknowledged and received.
void BM_DeliveredFrames(benchmark::State& state) {
    BusModel bus;
    bus.start(0, kBit1000k, 0);
    bus.start(1, kBit1000k, 0);
    uint64_t t = 0;
    uint32_t counter = 0;
    int64_t frames = 0;
    for (auto _ : state) {
        for (int node = 0; node < 2; ++node) {
            while (bus.transmit_waiting(node) < BusModel::kTransmitQueueDepth) {
                bus.enqueue(node, program_frame(++counter), t);
            }
        }
        t += 1000000;  // 1 ms of bus time: about 8 frames at 1 Mbit/s
        bus.advance_to(t);
        for (int node = 0; node < 2; ++node) {
            while (bus.pop_received(node)) ++frames;
        }
    }
    state.SetItemsProcessed(frames);
}
BENCHMARK(BM_DeliveredFrames);

// A lone transmitter retrying one unacknowledged frame (the unplugged cable).
void BM_UnacknowledgedRetries(benchmark::State& state) {
    BusModel bus;
    bus.start(0, kBit1000k, 0);
    bus.enqueue(0, program_frame(1), 0);
    int64_t attempts = 0;
    for (auto _ : state) {
        const bool was_busy = bus.busy();
        bus.advance_to(bus.next_event_ns());
        if (was_busy) ++attempts;
    }
    state.SetItemsProcessed(attempts);
}
BENCHMARK(BM_UnacknowledgedRetries);

}  // namespace
