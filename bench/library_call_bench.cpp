// What one library call costs the program, alone and with the program's
// three threads running, against one system call (a read on an empty pipe).
//
//   ./build/bin/library_call_bench
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "device/device_library.h"
#include "traffic/library_gate.h"
#include "traffic/receive_loop.h"

using namespace traffic;

namespace {

constexpr int32_t kKind = pelax::kKindCode;

void bring_up_loopback() {
    static bool done = false;
    if (done) return;
    done = true;
    (void)PELAX_LibraryInit(kKind);
    (void)PELAX_OpenDevice(kKind, 0, 0);
    for (int32_t ch = 0; ch < 2; ++ch) {
        ChannelConfig config;
        std::memset(&config, 0, sizeof config);
        config.baudrate = 1000000;
        config.sample_point = 0.75;
        (void)PELAX_InitCAN(kKind, 0, ch, &config);
        (void)PELAX_OpenCAN(kKind, 0, ch);
    }
}

FrameRecord program_frame(uint32_t counter) {
    FrameRecord frame;
    std::memset(&frame, 0, sizeof frame);
    frame.data_len = 8;
    std::memcpy(frame.data, &counter, sizeof counter);
    return frame;
}

// The program's other threads, as they load the library: a receive loop
// without pause, a sender every 10 ms on both channels, a console reading
// the error information every 21 ms. Their frames keep the bus busy.
class ProgramLoad {
public:
    explicit ProgramLoad(bool receive_loop) {
        if (receive_loop) {
            threads_.emplace_back([this] {
                ReceiveChannel channels[2] = {};
                while (!stop_.load(std::memory_order_relaxed)) receive_pass(channels);
            });
        }
        threads_.emplace_back([this] {
            for (uint32_t counter = 1; !stop_.load(); ++counter) {
                for (int32_t ch = 0; ch < 2; ++ch) {
                    FrameRecord frame = program_frame(counter);
                    int32_t result = 0;
                    (void)PELAX_Transmit(kKind, 0, ch, &frame, 1, &result);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
        threads_.emplace_back([this] {
            while (!stop_.load()) {
                ErrorInfo info;
                (void)PELAX_ReadErrorInfo(kKind, 0, 0, &info);
                (void)PELAX_ReadErrorInfo(kKind, 0, 1, &info);
                std::this_thread::sleep_for(std::chrono::milliseconds(21));
            }
        });
    }
    ~ProgramLoad() {
        stop_.store(true);
        for (auto& t : threads_) t.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

// range(0): 1 with the program's threads running, 0 alone.
void BM_GetReceiveCount(benchmark::State& state) {
    bring_up_loopback();
    ProgramLoad* load = state.range(0) ? new ProgramLoad(false) : nullptr;
    uint32_t count = 0;
    for (auto _ : state) {
        (void)PELAX_GetReceiveCount(kKind, 0, 0, &count);
        benchmark::DoNotOptimize(count);
    }
    delete load;
}
BENCHMARK(BM_GetReceiveCount)->ArgName("with_program_threads")->Arg(0)->Arg(1)->UseRealTime();

void BM_Receive(benchmark::State& state) {
    bring_up_loopback();
    ProgramLoad* load = state.range(0) ? new ProgramLoad(false) : nullptr;
    FrameRecord frame;
    int32_t result = 0;
    for (auto _ : state) {
        (void)PELAX_Receive(kKind, 0, 1, &frame, 1, &result);
        benchmark::DoNotOptimize(result);
    }
    delete load;
}
BENCHMARK(BM_Receive)->ArgName("with_program_threads")->Arg(0)->Arg(1)->UseRealTime();

void BM_Transmit(benchmark::State& state) {
    bring_up_loopback();
    ProgramLoad* load = state.range(0) ? new ProgramLoad(true) : nullptr;
    FrameRecord frame = program_frame(1);
    int32_t result = 0;
    for (auto _ : state) {
        (void)PELAX_Transmit(kKind, 0, 0, &frame, 1, &result);  // a full queue refuses: result 0
        benchmark::DoNotOptimize(result);
    }
    delete load;
}
BENCHMARK(BM_Transmit)->ArgName("with_program_threads")->Arg(0)->Arg(1)->UseRealTime();

// The yardstick: one read() system call on an empty non-blocking pipe.
void BM_PipeReadSystemCall(benchmark::State& state) {
    int fds[2];
    if (pipe(fds) != 0) {
        state.SkipWithError("pipe failed");
        return;
    }
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    char byte = 0;
    for (auto _ : state) benchmark::DoNotOptimize(read(fds[0], &byte, 1));
    close(fds[0]);
    close(fds[1]);
}
BENCHMARK(BM_PipeReadSystemCall)->UseRealTime();

// The close gate: what it adds to each pass of library calls.
void BM_GatePassBeginEnd(benchmark::State& state) {
    library_gate_reset_for_test();
    for (auto _ : state) {
        if (library_pass_begin()) library_pass_end();
    }
}
BENCHMARK(BM_GatePassBeginEnd)->Threads(1)->Threads(2)->UseRealTime();

// A whole receive pass (two polls) with the gate, and the same two polls without it.
void BM_ReceivePassGated(benchmark::State& state) {
    bring_up_loopback();
    library_gate_reset_for_test();
    ReceiveChannel channels[2] = {};
    for (auto _ : state) receive_pass(channels);
}
BENCHMARK(BM_ReceivePassGated)->UseRealTime();

void BM_ReceivePassUngated(benchmark::State& state) {
    bring_up_loopback();
    uint32_t count[2] = {};
    for (auto _ : state) {
        (void)PELAX_GetReceiveCount(kKind, 0, 0, &count[0]);
        (void)PELAX_GetReceiveCount(kKind, 0, 1, &count[1]);
        benchmark::DoNotOptimize(count);
    }
}
BENCHMARK(BM_ReceivePassUngated)->UseRealTime();

}  // namespace
