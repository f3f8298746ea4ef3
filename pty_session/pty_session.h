// Runs a program in a pseudo-terminal, as an operator at a terminal would:
// keys typed into it, its screen output collected, its terminal settings
// readable from outside.
#ifndef PTY_SESSION_PTY_SESSION_H
#define PTY_SESSION_PTY_SESSION_H

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "pty_session/screen_text.h"

namespace pty {

class Session {
public:
    // Starts argv[0] (a path) with the environment of this process plus
    // extra_env, in a session of its own whose controlling terminal is the
    // pseudo-terminal (an autogroup of its own, at nice -10 where this
    // process may lower it); its screen output is read as source writes it.
    // With nonblocking_input, the program's standard input is the terminal
    // opened anew with O_NONBLOCK (its output stays blocking); with
    // nonblocking_output, the same for its standard output.
    Session(const std::vector<std::string>& argv, const std::map<std::string, std::string>& extra_env,
        ScreenText::Source source = ScreenText::Source::terminal, bool nonblocking_input = false,
        bool nonblocking_output = false);
    ~Session();  // a program still running is killed
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    void type(std::string_view keys);
    void send_signal(int signal_number);

    // Waits until text appears after the mark, then moves the mark past it.
    bool expect(std::string_view text, std::chrono::milliseconds timeout);
    // Waits until one of texts appears after the mark; returns the first to
    // appear and moves the mark past it.
    std::optional<std::string> expect_any(const std::vector<std::string>& texts, std::chrono::milliseconds timeout);
    // Waits until done(all output so far) holds.
    bool wait_until(const std::function<bool(const std::string&)>& done, std::chrono::milliseconds timeout);
    std::string output() const;
    std::string output_after_mark() const;
    size_t mark() const;
    void rewind_to(size_t mark);

    // The wait status once the program has ended, or nothing after timeout.
    std::optional<int> wait_exit(std::chrono::milliseconds timeout);

    pid_t pid() const { return pid_; }

    // The settings of the terminal the program runs in, now.
    termios terminal_settings() const;
    // Waits until the program has put its terminal out of line input (a
    // console that reads keys itself); false after timeout.
    bool wait_for_raw_terminal(std::chrono::milliseconds timeout) const;

private:
    void read_output();

    int master_ = -1;
    int slave_ = -1;  // kept open so settings stay readable after the program ends
    pid_t pid_ = -1;
    std::optional<int> status_;

    ScreenText screen_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::string output_;
    size_t mark_ = 0;
    bool stop_reading_ = false;
    std::thread reader_;
};

// Settings compared field by field (flags, speeds and control characters).
bool same_settings(const termios& a, const termios& b);

}  // namespace pty

#endif
