// The log file the virtual device's logs are written to: whole lines,
// appended, never waiting for the file, every loss counted and reported.
#include "virtual_device/file_log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/captured_file.h"
#include "support/read_file.h"

namespace virtual_device {
namespace {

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
    log.flush();
    const std::string first = messages.take();
    EXPECT_NE(first.find("'/dev/full'"), std::string::npos) << first;
    EXPECT_NE(first.find(std::strerror(ENOSPC)), std::string::npos) << first;
    for (int i = 0; i < 9; ++i) log.write_line("more");
    log.flush();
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
        log.flush();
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

// A FIFO with a reader of the test's own, its pipe made as small as it goes.
class FifoReader {
public:
    FifoReader()
            : path_(
                  testing::TempDir() + "file_log_fifo_" + std::to_string(getpid()) + "_" + std::to_string(serial_++)) {
        if (mkfifo(path_.c_str(), 0600) != 0) throw std::runtime_error("mkfifo");
        fd_ = open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0 || fcntl(fd_, F_SETPIPE_SZ, 4096) <= 0) throw std::runtime_error("fifo reader");
    }
    ~FifoReader() {
        go_away();
        unlink(path_.c_str());
    }
    const std::string& path() const { return path_; }
    // What the FIFO holds now.
    std::string read_waiting() {
        std::string text;
        char bytes[4096];
        for (ssize_t n; (n = read(fd_, bytes, sizeof bytes)) > 0;) text.append(bytes, static_cast<size_t>(n));
        return text;
    }
    void go_away() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }

private:
    static inline int serial_ = 0;
    std::string path_;
    int fd_ = -1;
};

size_t count_of(const std::string& text, const std::string& what) {
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
    return count;
}

// A reader that pauses: the FIFO fills, the lines wait in the queue, and a
// reader that comes back gets every one of them, in order.
TEST(FileLog, AReaderThatPausesGetsEveryLine) {
    FifoReader reader;
    CapturedFile messages;
    FileLog log(messages.get());
    ASSERT_EQ(log.open(reader.path()), "");
    for (int i = 0; i < 1000; ++i) log.write_line("line " + std::to_string(i) + std::string(30, 'x'));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the reader pauses; the FIFO is full
    std::string got;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (lines_of(got).size() < 1000 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        got += reader.read_waiting();
    }
    log.close();
    got += reader.read_waiting();
    const std::vector<std::string> lines = lines_of(got);
    ASSERT_EQ(lines.size(), 1000u);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(lines[i], "line " + std::to_string(i) + std::string(30, 'x'));
    EXPECT_EQ(log.lines_lost(), 0u);
    EXPECT_EQ(messages.take(), "");
}

// Only a full queue loses lines: one message names the cause, the close
// reports the rest as a count, and what was kept arrives whole.
TEST(FileLog, AFullQueueLosesLinesAndSaysSoOnce) {
    FifoReader reader;
    CapturedFile messages;
    FileLog log(messages.get(), 1000);
    ASSERT_EQ(log.open(reader.path()), "");
    const std::string line(39, 'y');  // 40 bytes with its newline
    for (int i = 0; i < 500; ++i) log.write_line(line);
    const uint64_t lost = log.lines_lost();
    EXPECT_GT(lost, 0u);
    std::string got;
    for (int i = 0; i < 200 && lines_of(got).size() + lost < 500; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        got += reader.read_waiting();
    }
    log.close();
    got += reader.read_waiting();
    EXPECT_EQ(lines_of(got).size() + log.lines_lost(), 500u);
    for (const std::string& l : lines_of(got)) ASSERT_EQ(l, line);
    const std::string said = messages.take();
    EXPECT_EQ(count_of(said, "its reader falls behind"), 1u) << said;
    EXPECT_NE(said.find(std::to_string(log.lines_lost() - 1) + " more lines could not be written"), std::string::npos)
        << said;
}

// A reader that goes away: no SIGPIPE ends the process (it would end this
// test), one message, and the log is not written again.
TEST(FileLog, AReaderThatGoesAwayIsReportedOnceAndNotWrittenAgain) {
    FifoReader reader;
    CapturedFile messages;
    FileLog log(messages.get());
    ASSERT_EQ(log.open(reader.path()), "");
    log.write_line("read");
    log.flush();
    EXPECT_EQ(reader.read_waiting(), "read\n");
    reader.go_away();
    for (int i = 0; i < 20; ++i) log.write_line("nobody reads this");
    log.flush();
    EXPECT_EQ(log.lines_lost(), 20u);
    log.close();
    const std::string said = messages.take();
    EXPECT_EQ(count_of(said, "nobody reads it any more"), 1u) << said;
    EXPECT_NE(said.find("19 more lines could not be written"), std::string::npos) << said;
}

// A reader that keeps the FIFO open and reads nothing: the close gives up
// after a bounded wait instead of hanging, and says what it left unwritten.
TEST(FileLog, CloseGivesUpOnAReaderThatTakesNothing) {
    FifoReader reader;
    CapturedFile messages;
    FileLog log(messages.get());
    ASSERT_EQ(log.open(reader.path()), "");
    for (int i = 0; i < 1000; ++i) log.write_line(std::string(39, 'z'));
    log.close();
    const std::string said = messages.take();
    EXPECT_NE(said.find("its reader took nothing for 2 s"), std::string::npos) << said;
    EXPECT_EQ(lines_of(reader.read_waiting()).size() + log.lines_lost(), 1000u);
}

}  // namespace
}  // namespace virtual_device
