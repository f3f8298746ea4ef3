/*
 * Runs a program on a pseudo-terminal of its own, types to it and waits for what it prints. The
 * constructor forks the program and starts a thread in read_output(), which passes what arrives to
 * screen_ and output_ under mutex_ and wakes the waiters through changed_. expect() and
 * expect_any() search output_ from mark_ on and move mark_ past what they found, so successive
 * calls follow the output in order. wait_exit() reaps the program and keeps its status; the
 * destructor kills a program not yet reaped, joins the thread and only then closes the terminal it
 * reads.
 */
#include "pty_session/pty_session.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <utility>

extern char** environ;

namespace pty {

namespace {

// Inherited entries named in extra are left out, so such a name stands once: TERM=xterm inherited
// and TERM=dumb in extra leave only TERM=dumb.
std::vector<std::string> environment_with(const std::map<std::string, std::string>& extra) {
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text(*entry);
        const std::string name = text.substr(0, text.find('='));
        if (extra.count(name) == 0) entries.push_back(text);
    }
    for (const auto& [name, value] : extra) entries.push_back(name + "=" + value);
    return entries;
}

// A session of its own is an autogroup of its own (sched(7)): against the
// session that started it, the scheduler weighs the program's threads as
// one task at the group's nice value, whatever their own nice values. A
// program that raises its threads to nice -10 and keeps a thread polling
// then left its other threads runnable beside a load for hundreds of
// milliseconds, at times for many seconds. So the group gets the nice value
// such a program gives its threads. Without the privilege to lower it (not
// root, where the program cannot raise its threads either) the write fails
// and the group stays at nice 0. Called in the child between fork and exec:
// async-signal-safe calls only.
constexpr char kProgramSessionNice[] = "-10";

void weigh_session_as_raised_program() {
    const int autogroup = open("/proc/self/autogroup", O_WRONLY | O_CLOEXEC);
    if (autogroup < 0) return;  // a kernel without autogroups weighs threads alone
    (void)!write(autogroup, kProgramSessionNice, sizeof kProgramSessionNice - 1);
    close(autogroup);
}

// The pointers lead into the strings, which must outlive them and stay unchanged until execve. The
// null at the end tells execve where the list stops.
std::vector<char*> pointers_to(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (auto& s : strings) pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

Session::Session(const std::vector<std::string>& argv_strings, const std::map<std::string, std::string>& extra_env,
    ScreenText::Source source, bool nonblocking_input, bool nonblocking_output)
        : screen_(source) {
    // Everything the child needs is made before the fork.
    std::vector<std::string> env_strings = environment_with(extra_env);
    std::vector<char*> envp = pointers_to(env_strings);
    std::vector<std::string> arg_strings = argv_strings;
    std::vector<char*> argv = pointers_to(arg_strings);

    char slave_name[256] = {};
    // The parent keeps slave_ open too: terminal_settings() reads through it, and master_ does not
    // report a hangup once the program has closed its side.
    if (openpty(&master_, &slave_, slave_name, nullptr, nullptr) != 0) {
        throw std::runtime_error(std::string("openpty: ") + std::strerror(errno));
    }
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    if (pid_ == 0) {
        close(master_);
        // The child leaves by _exit, which skips the exit handlers and stdio buffers copied from
        // the parent.
        if (login_tty(slave_) != 0) _exit(126);
        weigh_session_as_raised_program();
        for (const auto& [nonblocking, fd] :
            {std::pair{nonblocking_input, STDIN_FILENO}, std::pair{nonblocking_output, STDOUT_FILENO}}) {
            if (!nonblocking) continue;
            // O_NONBLOCK belongs to the open file description, which the three descriptors from
            // login_tty share. Opening the terminal again by name gives this descriptor one of its
            // own, so the others stay as they were.
            const int reopened = open(slave_name, O_RDWR | O_NONBLOCK);
            if (reopened < 0 || dup2(reopened, fd) < 0) _exit(126);
            close(reopened);
        }
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    fcntl(slave_, F_SETFD, FD_CLOEXEC);
    reader_ = std::thread([this] { read_output(); });
}

Session::~Session() {
    // Once status_ is set the program has been reaped and its number may belong to another
    // process, so nothing is signalled.
    if (!status_ && pid_ > 0) {
        kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_reading_ = true;
    }
    if (reader_.joinable()) reader_.join();
    close(master_);
    close(slave_);
}

void Session::read_output() {
    char buffer[4096];
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stop_reading_) return;
        }
        pollfd fd{master_, POLLIN, 0};
        // The 20 ms limit brings the loop back to stop_reading_ even when the program is silent.
        if (poll(&fd, 1, 20) <= 0) continue;
        const ssize_t n = read(master_, buffer, sizeof buffer);
        if (n <= 0) continue;
        std::lock_guard<std::mutex> lock(mutex_);
        screen_.feed(std::string_view(buffer, static_cast<size_t>(n)), output_);
        changed_.notify_all();
    }
}

void Session::type(std::string_view keys) {
    size_t done = 0;
    while (done < keys.size()) {
        const ssize_t n = write(master_, keys.data() + done, keys.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw std::runtime_error(std::string("write to terminal: ") + std::strerror(errno));
        done += static_cast<size_t>(n);
    }
}

void Session::send_signal(int signal_number) { kill(pid_, signal_number); }

// With output "a> b> " and mark_ 0, expecting "> " finds it at 1 and moves mark_ to 3; the next
// call finds 4. Text that came before the call counts too, as the condition is tested before
// waiting. A timeout leaves mark_ alone.
bool Session::expect(std::string_view text, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    size_t found = std::string::npos;
    const bool seen = changed_.wait_for(lock, timeout, [&] {
        found = output_.find(text, mark_);
        return found != std::string::npos;
    });
    if (seen) mark_ = found + text.size();
    return seen;
}

std::optional<std::string> Session::expect_any(
    const std::vector<std::string>& texts, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    size_t first = std::string::npos;
    const std::string* which = nullptr;
    changed_.wait_for(lock, timeout, [&] {
        for (const std::string& text : texts) {
            const size_t at = output_.find(text, mark_);
            // The earliest text in the output wins, not the first in the list; npos is the largest
            // size_t, so a text not found never does. For error and ok in "ok error", position 3
            // gives way to 0 and mark_ moves by 2.
            if (at < first) {
                first = at;
                which = &text;
            }
        }
        return which != nullptr;
    });
    if (which == nullptr) return std::nullopt;
    mark_ = first + which->size();
    return *which;
}

// done runs with mutex_ held, so it must not call output(), mark() or another method that locks
// it. It sees the whole output, whatever mark_ is.
bool Session::wait_until(const std::function<bool(const std::string&)>& done, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return done(output_); });
}

std::string Session::output() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return output_;
}

std::string Session::output_after_mark() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return output_.substr(mark_);
}

size_t Session::mark() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return mark_;
}

// A mark beyond the end of output_ makes output_after_mark() throw, so pass one that mark() gave.
void Session::rewind_to(size_t mark) {
    std::lock_guard<std::mutex> lock(mutex_);
    mark_ = mark;
}

// The result is the raw waitpid status, to be read with WIFEXITED and its kin: exit code 3 comes
// back as 768. It is kept because a process can be reaped only once. A zero timeout still checks
// once.
std::optional<int> Session::wait_exit(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!status_) {
        int status = 0;
        const pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            status_ = status;
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (status_) {
        // Let the reader collect what the program wrote last.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return status_;
}

termios Session::terminal_settings() const {
    termios settings{};
    if (tcgetattr(slave_, &settings) != 0) {
        throw std::runtime_error(std::string("tcgetattr: ") + std::strerror(errno));
    }
    return settings;
}

// A cleared ICANON is all that counts as raw here; the other flags are not looked at.
bool Session::wait_for_raw_terminal(std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while ((terminal_settings().c_lflag & ICANON) != 0) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Compared field by field, so that padding in the struct cannot make equal settings differ.
bool same_settings(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b) &&
           std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

}  // namespace pty
