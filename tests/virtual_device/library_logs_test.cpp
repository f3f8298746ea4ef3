#include "virtual_device/library_logs.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <csignal>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "support/captured_file.h"

namespace virtual_device {
namespace {

TEST(CandumpLine, WritesTheCompactLogFormat) {
    CanFrame frame;
    frame.dlc = 8;
    frame.data[0] = 1;
    EXPECT_EQ(candump_line(1700000000123456ull, 0, frame), "(1700000000.123456) can0 000#0100000000000000");

    CanFrame extended;
    extended.id = 0x1ABCDEF;
    extended.extended = true;
    extended.dlc = 2;
    extended.data[0] = 0xA5;
    extended.data[1] = 0x0F;
    EXPECT_EQ(candump_line(5, 1, extended), "(0000000000.000005) can1 01ABCDEF#A50F");

    CanFrame remote;
    remote.id = 0x7FF;
    remote.remote = true;
    remote.dlc = 4;
    EXPECT_EQ(candump_line(0, 1, remote), "(0000000000.000000) can1 7FF#R4");
    remote.dlc = 0;
    EXPECT_EQ(candump_line(0, 1, remote), "(0000000000.000000) can1 7FF#R");
    remote.dlc = 8;
    remote.extended = true;
    remote.id = 0x1FFFFFFF;
    EXPECT_EQ(candump_line(0, 0, remote), "(0000000000.000000) can0 1FFFFFFF#R8");

    CanFrame empty;
    empty.id = 0x12;
    EXPECT_EQ(candump_line(0, 0, empty), "(0000000000.000000) can0 012#");
}

// Every frame the bus log can hold comes back from its line as it went in.
TEST(CandumpLine, ReadsBackEveryFrameItWrites) {
    std::vector<CanFrame> frames;
    for (int dlc = 0; dlc <= 8; ++dlc) {
        for (const bool extended : {false, true}) {
            for (const bool remote : {false, true}) {
                CanFrame frame;
                frame.id = extended ? 0x1ABCDEF0u >> 3 : 0x7A5u;
                frame.extended = extended;
                frame.remote = remote;
                frame.dlc = static_cast<uint8_t>(dlc);
                for (int i = 0; !remote && i < dlc; ++i) frame.data[i] = static_cast<uint8_t>(0x11 * i + 0x0F);
                frames.push_back(frame);
            }
        }
    }
    for (const CanFrame& frame : frames) {
        for (const int channel : {0, 1}) {
            const std::string line = candump_line(1700000000123456ull + frame.dlc, channel, frame);
            const auto entry = parse_candump_line(line);
            ASSERT_TRUE(entry.has_value()) << line;
            EXPECT_EQ(entry->wall_time_us, 1700000000123456ull + frame.dlc) << line;
            EXPECT_EQ(entry->channel, channel) << line;
            EXPECT_EQ(entry->frame.id, frame.id) << line;
            EXPECT_EQ(entry->frame.extended, frame.extended) << line;
            EXPECT_EQ(entry->frame.remote, frame.remote) << line;
            EXPECT_EQ(entry->frame.dlc, frame.dlc) << line;
            EXPECT_EQ(std::memcmp(entry->frame.data, frame.data, sizeof frame.data), 0) << line;
        }
    }
}

TEST(CandumpLine, RefusesWhatIsNoLineOfTheLog) {
    for (const char* line : {"", "(1700000000.123456)", "(1700000000.12345) can0 000#", "(170000000.123456) can0 000#",
                             "(1700000000.123456) can2 000#", "(1700000000.123456) can0 0000#",
                             "(1700000000.123456) can0 800#", "(1700000000.123456) can0 000#0",
                             "(1700000000.123456) can0 000#001122334455667788", "(1700000000.123456) can0 000#R9",
                             "(1700000000.123456) can0 000#GG", "1700000000.123456 can0 000#00"}) {
        EXPECT_FALSE(parse_candump_line(line).has_value()) << line;
    }
}

std::string read_file(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST(CallTrace, SumsUpEmptyPollsIntoOneLineBeforeTheNextCall) {
    const std::string path = testing::TempDir() + "call_trace_test_" + std::to_string(getpid()) + ".txt";
    CallTrace trace;
    ASSERT_EQ(trace.open(path), "");
    trace.empty_poll(1000, 1, 0);
    trace.empty_poll(2000, 1, 0);
    trace.empty_poll(3000, 1, 0);
    trace.empty_poll(3500, 1, 1);
    trace.call(4000, 2, "PELAX_Transmit(1,0,0,1) = 0 result=1");
    trace.flush();
    const std::string text = read_file(path);
    std::remove(path.c_str());

    const size_t polls0 = text.find("PELAX_GetReceiveCount(1,0,0) = 0 count=0 (x3)");
    const size_t polls1 = text.find("PELAX_GetReceiveCount(1,0,1) = 0 count=0 (x1)");
    const size_t transmit = text.find("t2 PELAX_Transmit(1,0,0,1) = 0 result=1");
    ASSERT_NE(polls0, std::string::npos) << text;
    ASSERT_NE(polls1, std::string::npos) << text;
    ASSERT_NE(transmit, std::string::npos) << text;
    EXPECT_LT(polls0, transmit);
    EXPECT_LT(polls1, transmit);
}

TEST(FileLog, ReportsAPathItCannotOpen) {
    FileLog log;
    EXPECT_NE(log.open("/nonexistent-directory/bus.log"), "");
    EXPECT_FALSE(log.is_open());
    log.write_line("nothing happens");  // and nothing crashes
}

// Opening must not wait for a reader that may never come.
TEST(FileLog, RefusesAFifoThatNobodyReadsWithoutWaiting) {
    const std::string path = testing::TempDir() + "file_log_fifo_" + std::to_string(getpid());
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    FileLog log;
    const std::string problem = log.open(path);
    unlink(path.c_str());
    EXPECT_NE(problem.find("FIFO"), std::string::npos) << problem;
    EXPECT_FALSE(log.is_open());
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Two writers on one file (two programs, or one file named twice) and the
// lines the file held before: every line stays whole, none is overwritten.
TEST(FileLog, TwoWritersOnOneFileKeepEveryLineWhole) {
    const std::string path = testing::TempDir() + "file_log_shared_" + std::to_string(getpid()) + ".log";
    std::ofstream(path) << "earlier line\n";
    {
        FileLog first;
        FileLog second;
        ASSERT_EQ(first.open(path), "");
        ASSERT_EQ(second.open(path), "");
        for (int i = 0; i < 200; ++i) {
            first.write_line("first " + std::to_string(i) + std::string(40, 'a'));
            second.write_line("second " + std::to_string(i) + std::string(40, 'b'));
        }
    }
    const std::vector<std::string> lines = lines_of(read_file(path));
    std::remove(path.c_str());
    ASSERT_EQ(lines.size(), 401u);
    EXPECT_EQ(lines[0], "earlier line");
    int first = 0;
    int second = 0;
    for (size_t i = 1; i < lines.size(); ++i) {
        if (lines[i] == "first " + std::to_string(first) + std::string(40, 'a')) {
            ++first;
        } else if (lines[i] == "second " + std::to_string(second) + std::string(40, 'b')) {
            ++second;
        } else {
            ADD_FAILURE() << "line " << i << " is not whole or out of order: " << lines[i];
        }
    }
    EXPECT_EQ(first, 200);
    EXPECT_EQ(second, 200);
}

// A full disk: the first lost line is reported with the file and the error,
// the rest are counted and reported in one line.
TEST(FileLog, FirstFailedWriteIsReportedAndTheRestCounted) {
    CapturedFile messages;
    FileLog log(messages.get());
    ASSERT_EQ(log.open("/dev/full"), "");
    log.write_line("one");
    const std::string first = messages.take();
    EXPECT_NE(first.find("'/dev/full'"), std::string::npos) << first;
    EXPECT_NE(first.find(std::strerror(ENOSPC)), std::string::npos) << first;
    for (int i = 0; i < 9; ++i) log.write_line("more");
    EXPECT_EQ(messages.take(), "");
    EXPECT_EQ(log.lines_lost(), 10u);
    log.report_losses();
    EXPECT_EQ(messages.take(), "PELAXx64: 9 more lines could not be written to '/dev/full'\n");
    log.close();
    EXPECT_EQ(messages.take(), "") << "losses are reported once";
}

// A disk that fills up within a line (here a file size limit, with SIGXFSZ
// ignored so that the write fails instead): the file keeps whole lines only.
TEST(FileLog, LineCutByALimitIsTakenBackSoOnlyWholeLinesRemain) {
    const std::string path = testing::TempDir() + "file_log_limit_" + std::to_string(getpid()) + ".log";
    std::remove(path.c_str());
    const std::string line(29, 'x');  // 30 bytes with its newline; the limit falls inside the fourth
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{100, 100};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(100);
        CapturedFile messages;
        FileLog log(messages.get());
        if (!log.open(path).empty()) _exit(101);
        for (int i = 0; i < 10; ++i) log.write_line(line);
        _exit(static_cast<int>(log.lines_lost()));
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 7) << "lines lost";
    const std::string text = read_file(path);
    std::remove(path.c_str());
    EXPECT_EQ(text, line + "\n" + line + "\n" + line + "\n");
}

}  // namespace
}  // namespace virtual_device
