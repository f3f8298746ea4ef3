// Soak: sending on at 1000 kbit/s for a long time. Nothing is lost, the
// counters agree, and the program's resident memory stays flat (sampled
// every 10 s).
//
//   TRAFFIC_SOAK_SECONDS=600 ./build/bin/traffic_e2e_tests --gtest_filter='Soak.*'
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "e2e/traffic_program.h"

namespace {

constexpr long kFlatMarginKiB = 512;

// VmRSS of the process, in KiB; 0 when it cannot be read.
long resident_kib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    }
    return 0;
}

TEST(Soak, NothingLostCountersAgreeAndMemoryStaysFlat) {
#ifdef TRAFFIC_SANITIZED
    GTEST_SKIP() << "memory figures of a sanitizer build are the sanitizer's";
#endif
    const char* text = std::getenv("TRAFFIC_SOAK_SECONDS");
    const int seconds = text != nullptr && std::atoi(text) > 0 ? std::atoi(text) : 60;

    TrafficProgram program;
    pty::Session& pty = program.pty();
    ASSERT_NO_FATAL_FAILURE(program.answer_prompts("1000", "1000"));
    ASSERT_TRUE(program.wait_for_test_running()) << pty.output();
    pty.type("\r");
    ASSERT_TRUE(pty.expect("Started...\n", kStep)) << pty.output();

    std::vector<long> samples;
    for (int t = 0; t <= seconds; t += 10) {
        samples.push_back(resident_kib(pty.pid()));
        std::printf("soak %4d s: resident %ld KiB, %ld frames sent on channel 0\n", t, samples.back(),
            program.counters().send3);
        if (t + 10 <= seconds) std::this_thread::sleep_for(10s);
    }
    // Sending never stopped by itself: no send-error count rose.
    const auto errors = last_send_errors(pty.output());
    ASSERT_TRUE(errors.has_value());
    EXPECT_EQ(errors->first, 0);
    EXPECT_EQ(errors->second, 0);

    pty.type("\r");
    ASSERT_TRUE(pty.expect("Stopped...\n", kStep)) << pty.output();
    ASSERT_TRUE(program.wait_for_counters([](const Counters& c) { return c.recv1 == c.send4 && c.recv2 == c.send3; }))
        << "frames lost";
    const Counters end = program.counters();
    // About 100 passes a second; a generous floor shows sending went on all along.
    EXPECT_GE(end.send3, 50L * seconds);
    EXPECT_EQ(end.send3, end.send4);
    std::printf("soak end: sent %ld + %ld, received %ld + %ld\n", end.send3, end.send4, end.recv2, end.recv1);

    // Flat after the first sample (the start-up), within a small margin.
    ASSERT_GE(samples.size(), 3u);
    long highest = 0;
    for (size_t i = 1; i < samples.size(); ++i) highest = std::max(highest, samples[i]);
    EXPECT_LE(highest - samples[1], kFlatMarginKiB) << "resident memory grew";
    ASSERT_NO_FATAL_FAILURE(program.close_and_expect_clean_end());
}

}  // namespace
