#include "virtual_device/call_trace.h"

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
#include "support/read_file.h"

namespace virtual_device {
namespace {

TEST(CallTrace, SumsUpEmptyPollsIntoOneLineBeforeTheNextCall) {
    const std::string path = testing::TempDir() + "call_trace_test_" + std::to_string(getpid()) + ".txt";
    CallTrace trace;
    ASSERT_EQ(trace.open(path), "");
    trace.empty_poll(1000, 1, 0);
    trace.empty_poll(2000, 1, 0);
    trace.empty_poll(3000, 1, 0);
    trace.empty_poll(3500, 1, 1);
    trace.call(4000, 2, "PELAX_Transmit(1,0,0,1) = 0 result=1");
    trace.close();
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

}  // namespace
}  // namespace virtual_device
