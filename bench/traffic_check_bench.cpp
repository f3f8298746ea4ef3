// What checking costs: the sequence checker per received frame (in order,
// and with every tenth frame missing), and making a checked frame with its
// pause, next to each other.
#include <benchmark/benchmark.h>

#include <vector>

#include "traffic_check/checked_frames.h"
#include "traffic_check/pacing.h"

namespace {

// Sequence numbers run from 1 to count, and multiples of skip_every are left out: frames(100000,
// 10) holds 90000 frames and lacks the last number, 100000, too. Zero skips nothing, and testing
// for it first keeps the remainder from dividing by zero.
std::vector<FrameRecord> frames(uint32_t count, uint32_t skip_every) {
    std::vector<FrameRecord> out;
    for (uint32_t s = 1; s <= count; ++s) {
        if (skip_every == 0 || s % skip_every != 0) out.push_back(traffic_check::checked_frame(0, s));
    }
    return out;
}

void BM_CheckerInOrder(benchmark::State& state) {
    const std::vector<FrameRecord> arriving = frames(100000, 0);
    for (auto _ : state) {
        // Each pass replays the same frames, so it needs a new checker; building it and asking for
        // the result are timed along with the frames.
        traffic_check::SequenceChecker checker(0);
        for (const FrameRecord& frame : arriving) checker.on_frame(frame);
        benchmark::DoNotOptimize(checker.result(100000));
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(arriving.size()));
}
BENCHMARK(BM_CheckerInOrder);

void BM_CheckerWithLosses(benchmark::State& state) {
    const std::vector<FrameRecord> arriving = frames(100000, 10);
    for (auto _ : state) {
        traffic_check::SequenceChecker checker(0);
        for (const FrameRecord& frame : arriving) checker.on_frame(frame);
        benchmark::DoNotOptimize(checker.result(100000));
    }
    // Counts the 90000 frames handed over, not the 100000 numbers they are drawn from, so the rate
    // is per received frame.
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(arriving.size()));
}
BENCHMARK(BM_CheckerWithLosses);

void BM_FrameAndPause(benchmark::State& state) {
    // Runs on across iterations, so successive frames differ in sequence number.
    uint32_t sequence = 1;
    for (auto _ : state) {
        const FrameRecord frame = traffic_check::checked_frame(0, sequence++);
        benchmark::DoNotOptimize(traffic_check::pause_after_ns(frame, 1000000, 0.5, 2));
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_FrameAndPause);

}  // namespace
