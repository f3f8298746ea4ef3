#include "pty_session/pty_session.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>

namespace pty {
namespace {

using namespace std::chrono_literals;

// "/autogroup-123 nice -10" as /proc/PID/autogroup shows it: the group's name.
std::string group_name(const std::string& line) { return line.substr(0, line.find(' ')); }

// A program in a terminal of its own is in a session, so an autogroup, of its
// own; as root the harness gives that group the nice value a program that
// raises its threads gives them, so that beside a load its threads are not
// weighed as one nice-0 task against the test's whole session.
TEST(Session, RunsTheProgramInAnAutogroupOfItsOwnWeighedAsARaisedProgram) {
    std::ifstream own_file("/proc/self/autogroup");
    std::string own;
    if (!std::getline(own_file, own)) GTEST_SKIP() << "this kernel has no autogroups";

    Session session({"/bin/cat", "/proc/self/autogroup"}, {});
    const auto status = session.wait_exit(10s);
    ASSERT_TRUE(status.has_value()) << session.output();
    const std::string output = session.output();
    const std::string line = output.substr(0, output.find_first_of("\r\n"));
    ASSERT_NE(line.find("/autogroup-"), std::string::npos) << output;

    EXPECT_NE(group_name(line), group_name(own)) << "the program shares the test's session";
    if (geteuid() == 0) {
        EXPECT_EQ(line.substr(line.find(' ')), " nice -10") << line;
    }
}

}  // namespace
}  // namespace pty
