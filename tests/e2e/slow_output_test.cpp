// Output that does not keep up: a terminal stopped with Ctrl-S, a pipe that
// nobody reads, a terminal opened non-blocking, a log FIFO read slowly or
// abandoned by its reader. Keys and the close act at once, and nothing but
// the status lines is lost, and their loss is reported.
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <regex>
#include <sstream>

#include "e2e/traffic_program.h"
#include "support/read_file.h"

namespace {

std::string temp_path(const std::string& name) {
    static std::atomic<int> serial{0};
    return testing::TempDir() + "slow_output_" + name + "_" + std::to_string(getpid()) + "_" + std::to_string(serial++);
}

long lines_in(const std::string& path) {
    const std::string text = read_file(path);
    return static_cast<long>(std::count(text.begin(), text.end(), '\n'));
}

// Waits until the file has stopped growing for `quiet`; false if it still
// grows after kStep.
bool stops_growing(const std::string& path, std::chrono::milliseconds quiet = 500ms) {
    const auto deadline = std::chrono::steady_clock::now() + kStep;
    long last = lines_in(path);
    auto since = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(50ms);
        const long now = lines_in(path);
        if (now != last) {
            last = now;
            since = std::chrono::steady_clock::now();
        } else if (std::chrono::steady_clock::now() - since >= quiet) {
            return true;
        }
    }
    return false;
}

template <class Predicate>
bool soon(Predicate done) {
    const auto deadline = std::chrono::steady_clock::now() + kStep;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

const std::regex kSkipNotice(
    "traffic_test: the output did not keep up: [1-9][0-9]* status blocks and [0-9]+ send-error lines were not "
    "shown");

// ---------------------------------------------------------------------------
// Ctrl-S at the terminal: the program's writes wait, its keys do not.

TEST(StoppedTerminal, EnterAndEActAtOnceAndTheSkippedBlocksAreReported) {
    const std::string bus_log = temp_path("bus_log");
    const std::string trace = temp_path("trace");
    TrafficProgram program({{"PELAX_BUS_LOG", bus_log}, {"PELAX_TRACE", trace}});
    pty::Session& pty = program.pty();
    ASSERT_NO_FATAL_FAILURE(program.answer_prompts("1000", "1000"));
    ASSERT_TRUE(program.wait_for_test_running()) << pty.output();
    ASSERT_EQ(program.press_enter(), "Started...\n") << pty.output();
    ASSERT_TRUE(soon([&] { return lines_in(bus_log) >= 50; }));

    pty.type("\x13");  // Ctrl-S: the terminal takes no more output
    ASSERT_TRUE(soon([&] {
        const size_t shown = pty.output().size();
        std::this_thread::sleep_for(300ms);
        return pty.output().size() == shown;
    })) << "the output did not stop";
    const size_t shown_when_stopped = pty.output().size();

    pty.type("\r");  // sending off, though nothing can be shown
    EXPECT_TRUE(stops_growing(bus_log)) << "ENTER waited for the terminal";
    pty.type("e");
    EXPECT_TRUE(soon([&] { return read_file(trace).find("PELAX_LibraryDeinit(1) = 0") != std::string::npos; }))
        << "e waited for the terminal";
    // The terminal stops at Ctrl-S before the program can read the keys
    // typed after it, so nothing written in answer to them is shown yet. (A
    // quiet spell is no proof of the stop: a busy host may show nothing for
    // a while and then the blocks it was late with.)
    const std::string while_stopped = pty.output().substr(shown_when_stopped);
    EXPECT_EQ(while_stopped.find("Stopped..."), std::string::npos) << "the terminal was not stopped all along\n"
                                                                   << while_stopped;

    pty.type("\x11");  // Ctrl-Q: what was kept comes out, then the end
    ASSERT_TRUE(pty.expect("Stopped...\n", kStep)) << pty.output();
    ASSERT_TRUE(pty.expect("test is over!\n", kStep)) << pty.output();
    const auto status = pty.wait_exit(kStep);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
    EXPECT_TRUE(std::regex_search(pty.output(), kSkipNotice)) << pty.output_after_mark();
    std::remove(bus_log.c_str());
    std::remove(trace.c_str());
}

// ---------------------------------------------------------------------------
// Standard output a pipe that nobody reads for a while.

class UnreadPipe : public testing::Test {
protected:
    void SetUp() override {
        bus_log_ = temp_path("bus_log");
        err_ = temp_path("stderr");
        int keys[2];
        int out[2];
        ASSERT_EQ(pipe2(keys, O_CLOEXEC), 0);
        ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
        ASSERT_GT(fcntl(out[1], F_SETPIPE_SZ, 4096), 0);  // fills within a second
        pid_ = fork();
        ASSERT_GE(pid_, 0);
        if (pid_ == 0) {
            const int err = open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (err < 0 || dup2(keys[0], 0) < 0 || dup2(out[1], 1) < 0 || dup2(err, 2) < 0) _exit(126);
            setenv("PELAX_BUS_LOG", bus_log_.c_str(), 1);
            execl(TRAFFIC_PROGRAM_PATH, TRAFFIC_PROGRAM_PATH, static_cast<char*>(nullptr));
            _exit(127);
        }
        close(keys[0]);
        close(out[1]);
        keys_ = keys[1];
        out_ = out[0];
    }

    void TearDown() override {
        if (pid_ > 0 && !ended_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (keys_ >= 0) close(keys_);
        if (out_ >= 0) close(out_);
        std::remove(bus_log_.c_str());
        std::remove(err_.c_str());
    }

    void type(const std::string& keys) { ASSERT_EQ(write(keys_, keys.data(), keys.size()), ssize_t(keys.size())); }

    int unread_bytes() {
        int n = 0;
        ioctl(out_, FIONREAD, &n);
        return n;
    }

    // Reads the rest of the output and waits for the end.
    std::string read_rest(int& status) {
        std::string text;
        char bytes[4096];
        for (ssize_t n; (n = read(out_, bytes, sizeof bytes)) != 0;) {
            if (n > 0) text.append(bytes, static_cast<size_t>(n));
            if (n < 0 && errno != EINTR) break;
        }
        waitpid(pid_, &status, 0);
        ended_ = true;
        return text;
    }

    std::string bus_log_;
    std::string err_;
    pid_t pid_ = -1;
    bool ended_ = false;
    int keys_ = -1;
    int out_ = -1;
};

TEST_F(UnreadPipe, EnterAndEActWhileTheOutputWaitsForItsReader) {
    type("1000\n1\n1000\n1\n\n");  // both rates, then ENTER: sending on
    ASSERT_TRUE(soon([&] { return lines_in(bus_log_) >= 50; }));
    ASSERT_TRUE(soon([&] { return unread_bytes() >= 3500; })) << "the pipe never filled";
    std::this_thread::sleep_for(300ms);  // the writer now waits on the full pipe

    type("\n");  // sending off
    EXPECT_TRUE(stops_growing(bus_log_)) << "ENTER waited for the reader";
    const long frames = lines_in(bus_log_);
    type("e");
    std::this_thread::sleep_for(200ms);

    int status = 0;
    const std::string out = read_rest(status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_NE(out.find("Stopped...\n"), std::string::npos);
    EXPECT_NE(out.find("test is over!\n"), std::string::npos);
    EXPECT_EQ(lines_in(bus_log_), frames) << "frames sent after sending was switched off";
    // The last status block shown before the end has every frame counted.
    const auto counters = last_counters(out.substr(0, out.find(kClosedLine)));
    ASSERT_TRUE(counters.has_value()) << out.substr(out.size() > 2000 ? out.size() - 2000 : 0);
    EXPECT_EQ(counters->send3 + counters->send4, frames);
    EXPECT_TRUE(std::regex_search(read_file(err_), kSkipNotice)) << read_file(err_);
}

// ---------------------------------------------------------------------------
// A terminal opened non-blocking on standard output: a short stall is
// waited out, not taken for a failed write.

TEST(NonBlockingTerminal, AShortStallLosesNoOutput) {
    Launch launch = traffic_launch(TRAFFIC_PROGRAM_PATH);
    launch.nonblocking_output = true;
    TrafficProgram program(launch);
    pty::Session& pty = program.pty();
    ASSERT_NO_FATAL_FAILURE(program.answer_prompts("1000", "1000"));
    ASSERT_TRUE(program.wait_for_test_running()) << pty.output();
    ASSERT_EQ(program.press_enter(), "Started...\n") << pty.output();
    for (int stall = 0; stall < 3; ++stall) {
        pty.type("\x13");
        std::this_thread::sleep_for(500ms);
        pty.type("\x11");
        ASSERT_TRUE(program.wait_for_blocks(2)) << pty.output();
    }
    ASSERT_EQ(program.press_enter(), "Stopped...\n") << pty.output();
    ASSERT_NO_FATAL_FAILURE(program.close_and_expect_clean_end());
    EXPECT_EQ(pty.output().find("could not be written"), std::string::npos) << pty.output_after_mark();
}

// ---------------------------------------------------------------------------
// The bus log on a FIFO: read slowly, every line arrives; abandoned, one
// message and the test goes on.

class FifoLog : public testing::Test {
protected:
    void SetUp() override {
        fifo_ = temp_path("fifo");
        ASSERT_EQ(mkfifo(fifo_.c_str(), 0600), 0);
        // Opened before the program, so that the library finds a reader.
        reader_ = open(fifo_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(reader_, 0);
        ASSERT_GT(fcntl(reader_, F_SETPIPE_SZ, 4096), 0);
    }
    void TearDown() override {
        if (reader_ >= 0) close(reader_);
        unlink(fifo_.c_str());
    }

    // Reads what is there now.
    void drain(std::string& into) {
        char bytes[4096];
        for (ssize_t n; (n = read(reader_, bytes, sizeof bytes)) > 0;) into.append(bytes, static_cast<size_t>(n));
    }

    std::string fifo_;
    int reader_ = -1;
};

TEST_F(FifoLog, ReadInBurstsWithLongPausesEveryLineArrives) {
    TrafficProgram program(std::map<std::string, std::string>{{"PELAX_BUS_LOG", fifo_}});
    pty::Session& pty = program.pty();
    std::string logged;
    std::atomic<bool> stop{false};
    // 1 s pauses: the 4 KiB FIFO holds a fifth of what a second brings.
    std::thread slow_reader([&] {
        while (!stop.load()) {
            for (int i = 0; i < 10 && !stop.load(); ++i) std::this_thread::sleep_for(100ms);
            drain(logged);
        }
    });
    ASSERT_NO_FATAL_FAILURE(program.answer_prompts("1000", "1000"));
    ASSERT_TRUE(program.wait_for_test_running()) << pty.output();
    ASSERT_EQ(program.press_enter(), "Started...\n") << pty.output();
    ASSERT_TRUE(program.wait_for_counters([](const Counters& c) { return c.send3 >= 300; })) << pty.output();
    ASSERT_EQ(program.press_enter(), "Stopped...\n") << pty.output();
    ASSERT_TRUE(program.wait_for_counters([](const Counters& c) { return c.recv1 == c.send4 && c.recv2 == c.send3; }));
    ASSERT_TRUE(program.wait_for_blocks(3));
    const Counters sent = program.counters();
    ASSERT_NO_FATAL_FAILURE(program.close_and_expect_clean_end());
    stop.store(true);
    slow_reader.join();
    drain(logged);

    const std::regex candump(R"(\(\d{10}\.\d{6}\) can[01] 000#[0-9A-F]{16})");
    std::istringstream lines(logged);
    long whole = 0;
    for (std::string line; std::getline(lines, line);) {
        if (std::regex_match(line, candump))
            ++whole;
        else
            ADD_FAILURE() << "not a whole candump line: " << line;
    }
    EXPECT_EQ(whole, sent.send3 + sent.send4);
    EXPECT_EQ(pty.output().find("PELAXx64: cannot write"), std::string::npos) << pty.output_after_mark();
}

TEST_F(FifoLog, AReaderThatGoesAwayIsReportedOnceAndTheTestGoesOn) {
    TrafficProgram program(std::map<std::string, std::string>{{"PELAX_BUS_LOG", fifo_}});
    pty::Session& pty = program.pty();
    ASSERT_NO_FATAL_FAILURE(program.answer_prompts("1000", "1000"));
    ASSERT_TRUE(program.wait_for_test_running()) << pty.output();
    ASSERT_EQ(program.press_enter(), "Started...\n") << pty.output();
    std::string logged;
    ASSERT_TRUE(soon([&] {
        drain(logged);
        return logged.size() > 1000;
    }));
    close(reader_);
    reader_ = -1;
    const long sent_at_close = program.counters().send3;
    ASSERT_TRUE(program.wait_for_counters([&](const Counters& c) { return c.send3 >= sent_at_close + 100; }))
        << "the test did not go on: " << pty.output_after_mark();
    ASSERT_EQ(program.press_enter(), "Stopped...\n") << pty.output();
    ASSERT_NO_FATAL_FAILURE(program.close_and_expect_clean_end());
    EXPECT_EQ(count_of(pty.output(), "nobody reads it any more"), 1u) << pty.output_after_mark();
}

}  // namespace
