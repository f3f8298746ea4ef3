// The floor for the sender's rhythm: nothing but the sender's 10 ms sleep in
// a loop, with the program's own sleep primitives (precise sleeps on), for
// a number of seconds. What it reaches, the sender cannot beat.
//
//   ./build/bin/sleep_loop [SECONDS]
//   wine build/windows/bin/sleep_loop.exe [SECONDS]
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "platform/platform.h"

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
    constexpr unsigned kPassMs = 10;
    platform::begin_precise_sleeps();
    const auto start = std::chrono::steady_clock::now();
    long passes = 0;
    double elapsed = 0;
    while (elapsed < seconds) {
        platform::sleep_ms(kPassMs);
        ++passes;
        elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    platform::end_precise_sleeps();
    std::printf("sleep loop: %ld passes in %.3f s, %.4f of the ceiling\n", passes, elapsed,
        passes * (kPassMs / 1000.0) / elapsed);
    return 0;
}
