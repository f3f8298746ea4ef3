// Reading the traffic test program's screen: its status blocks and lines.
#ifndef TESTS_SUPPORT_TRAFFIC_SCREEN_H
#define TESTS_SUPPORT_TRAFFIC_SCREEN_H

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

// Signed, because the program prints its counts as signed 32-bit numbers: 0xffffffff shows as -1.
struct Counters {
    long recv1 = 0;
    long recv2 = 0;
    long send3 = 0;
    long send4 = 0;
};

inline constexpr std::string_view kBlockEnd = "------------------press e to close can and device\n";
inline constexpr std::string_view kClosedLine = "the can channel and device is closed\n";
// Both channels brought up at 1000 kbit/s.
inline constexpr char kChannel0Ok[] = "device0 can0 SamplePoint:75.0%\nstart device0 can0 is ok\n";
inline constexpr char kChannel1Ok[] = "device0 can1 SamplePoint:75.0%\nstart device0 can1 is ok\n";

// The counters of the last status block printed in full.
inline std::optional<Counters> last_counters(const std::string& screen) {
    // Working back from the last end line passes over a block still being printed. If a second
    // block has got only as far as its counters, the end line found is the first block's, and the
    // search for the start goes backwards from there.
    const size_t end = screen.rfind(kBlockEnd);
    if (end == std::string::npos) return std::nullopt;
    const size_t start = screen.rfind("test_recv_count1:", end);
    if (start == std::string::npos) return std::nullopt;
    Counters c;
    // All four numbers must convert, otherwise the result is empty rather than partly filled. A
    // newline in the format matches any run of white space, so CR LF line ends are accepted as
    // well.
    if (std::sscanf(screen.c_str() + start,
            "test_recv_count1:%ld\ntest_recv_count2:%ld\ntest_send_count3:%ld\n"
            "test_send_count4:%ld\n",
            &c.recv1, &c.recv2, &c.send3, &c.send4) != 4) {
        return std::nullopt;
    }
    return c;
}

// The readings of the last send-error line printed in full.
inline std::optional<std::pair<long, long>> last_send_errors(const std::string& screen) {
    // Starting at the last newline leaves out an unfinished line: with "can1--25" on screen and
    // the final 0 still to come, the reading is taken from an earlier line.
    size_t end = screen.rfind('\n');
    while (end != std::string::npos) {
        const size_t start = screen.rfind("send error can0--", end);
        if (start == std::string::npos) return std::nullopt;
        long can0 = 0, can1 = 0;
        if (std::sscanf(screen.c_str() + start, "send error can0--%ld can1--%ld\n", &can0, &can1) == 2 &&
            screen.find('\n', start) != std::string::npos) {
            return std::make_pair(can0, can1);
        }
        // A line that does not parse sends the search to the one before it. The test for 0 keeps
        // start - 1 from wrapping round.
        end = start == 0 ? std::string::npos : start - 1;
    }
    return std::nullopt;
}

// Overlapping matches count, since the search resumes one character further on: "aa" is found
// twice in "aaa".
inline size_t count_of(std::string_view screen, std::string_view text) {
    size_t count = 0;
    for (size_t at = screen.find(text); at != std::string_view::npos; at = screen.find(text, at + 1)) {
        ++count;
    }
    return count;
}

#endif
