// Closing while sending: e pressed at a random moment within a send pass.
// The close gate must keep every library call from overlapping or following
// the close: the trace ends with the four close calls, in order. Built with
// ThreadSanitizer, a data race makes the program's exit status nonzero.
//
//   TRAFFIC_CLOSE_RUNS=100 ./build-tsan/bin/traffic_e2e_tests --gtest_filter='ClosingWhileSending.*'
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "e2e/traffic_program.h"

namespace {

// Unset, non-numeric, zero and negative values all give the fallback, so the result is positive as
// long as the fallback is. The batch loop below relies on that: a step of 0 would never advance.
int env_number(const char* name, int fallback) {
    const char* text = std::getenv(name);
    return text != nullptr && std::atoi(text) > 0 ? std::atoi(text) : fallback;
}

// A file that cannot be opened gives an empty list, which the test's size check then reports.
std::vector<std::string> trace_lines(const std::string& path) {
    std::ifstream file(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return lines;
}

// The call of a trace line: "SECONDS tTHREAD CALL = RESULT ...".
std::string call_of(const std::string& line) {
    // Skips two spaces to reach the call, then cuts at the first " = " after it: in "0.5 t1
    // PELAX_CloseDevice(1,0) = 0" start is 7 and the result is "PELAX_CloseDevice(1,0)".
    const size_t start = line.find(' ', line.find(' ') + 1) + 1;
    return line.substr(start, line.find(" = ", start) - start);
}

TEST(ClosingWhileSending, NoLibraryCallOverlapsOrFollowsTheClose) {
    const int runs = env_number("TRAFFIC_CLOSE_RUNS", 6);
    const int at_once = env_number("TRAFFIC_CLOSE_PARALLEL", 2);
    std::mt19937 random(std::random_device{}());

    // Runs go in batches, the last one cut to what is left: 6 runs, 4 at once, make batches of 4
    // and 2.
    for (int first = 0; first < runs; first += at_once) {
        const int count = std::min(at_once, runs - first);
        std::vector<std::unique_ptr<TrafficProgram>> programs;
        std::vector<std::string> traces;
        for (int i = 0; i < count; ++i) {
            // Process id and run number keep each program's trace in a file of its own.
            traces.push_back(testing::TempDir() + "close_trace_" + std::to_string(getpid()) + "_" +
                             std::to_string(first + i) + ".txt");
            programs.push_back(
                std::make_unique<TrafficProgram>(std::map<std::string, std::string>{{"PELAX_TRACE", traces.back()}}));
        }
        // Each stage goes through the whole batch before the next begins, so its programs run side
        // by side.
        for (auto& program : programs) ASSERT_NO_FATAL_FAILURE(program->answer_prompts("1000", "1000"));
        for (auto& program : programs) {
            ASSERT_TRUE(program->wait_for_test_running()) << program->pty().output();
            program->pty().type("\r");
        }
        for (auto& program : programs) {
            const long passes = std::uniform_int_distribution<long>(3, 30)(random);
            ASSERT_TRUE(program->wait_for_counters([&](const Counters& c) { return c.send3 >= passes; }))
                << program->pty().output();
            // Somewhere within the 10 ms of a pass.
            std::this_thread::sleep_for(
                std::chrono::microseconds(std::uniform_int_distribution<int>(0, 10000)(random)));
            program->pty().type("e");
        }
        // Exits are collected only after every program has had its e, so their closes can
        // coincide.
        for (int i = 0; i < count; ++i) {
            TrafficProgram& program = *programs[i];
            ASSERT_TRUE(program.pty().expect("test is over!\n", kStep)) << program.pty().output();
            const auto status = program.pty().wait_exit(kStep);
            ASSERT_TRUE(status.has_value());
            // Not fatal, so the trace is still examined after a bad exit status.
            EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
                << "run " << first + i << ": status " << *status << "\n"
                << program.pty().output();

            const std::vector<std::string> lines = trace_lines(traces[i]);
            // Removed before the checks, so a failing one leaves no file behind.
            std::remove(traces[i].c_str());
            // Fatal, because n - 4 is unsigned and would wrap on a shorter trace.
            ASSERT_GE(lines.size(), 4u) << "run " << first + i;
            const size_t n = lines.size();
            // Positions count from the end: any call traced after the close would shift these four
            // lines and fail the comparisons.
            EXPECT_EQ(call_of(lines[n - 4]), "PELAX_CloseCAN(1,0,0)") << "run " << first + i;
            EXPECT_EQ(call_of(lines[n - 3]), "PELAX_CloseCAN(1,0,1)") << "run " << first + i;
            EXPECT_EQ(call_of(lines[n - 2]), "PELAX_CloseDevice(1,0)") << "run " << first + i;
            EXPECT_EQ(call_of(lines[n - 1]), "PELAX_LibraryDeinit(1)")
                << "run " << first + i << ": after it " << lines[n - 1];
        }
    }
}

}  // namespace
