#include "virtual_device/call_trace.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>

#include <csignal>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#include "support/captured_file.h"
#include "support/read_file.h"

namespace virtual_device {
namespace {

TEST(CallTrace, SumsUpEmptyPollsIntoOneLineBeforeTheNextCall) {
    const std::string path = testing::TempDir() + "call_trace_test_" + std::to_string(getpid()) + ".txt";
    CallTrace trace;
    ASSERT_EQ(trace.open(path), "");
    trace.empty_poll(1000, 1, 0, 0);
    trace.empty_poll(2000, 1, 0, 0);
    trace.empty_poll(3000, 1, 0, 0);
    trace.empty_poll(3500, 1, 0, 1);
    trace.empty_poll(3600, 3, 2, 1);  // another device's polls are its own run
    trace.empty_poll(3700, 3, 2, 1);
    trace.call(4000, 2, "PELAX_Transmit(1,0,0,1) = 0 result=1");
    trace.close();
    const std::string text = read_file(path);
    std::remove(path.c_str());

    const size_t polls0 = text.find("t1 PELAX_GetReceiveCount(1,0,0) = 0 count=0 (x3)");
    const size_t polls1 = text.find("t1 PELAX_GetReceiveCount(1,0,1) = 0 count=0 (x1)");
    const size_t other_device = text.find("t3 PELAX_GetReceiveCount(1,2,1) = 0 count=0 (x2)");
    const size_t transmit = text.find("t2 PELAX_Transmit(1,0,0,1) = 0 result=1");
    ASSERT_NE(polls0, std::string::npos) << text;
    ASSERT_NE(polls1, std::string::npos) << text;
    ASSERT_NE(other_device, std::string::npos) << text;
    ASSERT_NE(transmit, std::string::npos) << text;
    EXPECT_LT(polls0, transmit);
    EXPECT_LT(polls1, transmit);
    EXPECT_LT(other_device, transmit);
}

// A program that flushes the trace and then dies by a signal runs no
// destructor: what flush() returns on must already be written, the pending
// poll line included. The trace goes to a FIFO whose reader pauses first, so
// that lines still wait in the queue when flush() is called.
TEST(CallTrace, FlushReturnsOnlyOnceEveryLineIsWritten) {
    const std::string path = testing::TempDir() + "call_trace_flush_" + std::to_string(getpid()) + ".fifo";
    std::remove(path.c_str());
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0) << std::strerror(errno);
    const int reader = open(path.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0) << std::strerror(errno);
    constexpr int kCalls = 20000;  // about 1.2 MB: far more than the FIFO holds, well inside the queue
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        CallTrace trace;
        if (trace.open(path) != "") _exit(2);
        for (int i = 0; i < kCalls; ++i) trace.call(1000 + i, 1, "PELAX_Transmit(1,0,0,1) = 0 n=" + std::to_string(i));
        trace.empty_poll(50000, 1, 0, 1);
        trace.flush();
        raise(SIGKILL);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    fcntl(reader, F_SETFL, 0);
    std::string text;
    char buffer[65536];
    for (long n; (n = read(reader, buffer, sizeof buffer)) != 0;) {
        if (n > 0) text.append(buffer, static_cast<size_t>(n));
        if (n < 0 && errno != EINTR) break;
    }
    close(reader);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    std::remove(path.c_str());
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

    size_t lines = 0;
    for (char c : text) lines += c == '\n' ? 1 : 0;
    EXPECT_EQ(lines, size_t{kCalls} + 1);
    EXPECT_NE(text.find(" n=" + std::to_string(kCalls - 1) + "\n"), std::string::npos);
    EXPECT_NE(text.find("PELAX_GetReceiveCount(1,0,1) = 0 count=0 (x1)\n"), std::string::npos);
}

}  // namespace
}  // namespace virtual_device
