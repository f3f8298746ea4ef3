#include "platform/console.h"

#include <poll.h>
#include <pthread.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <streambuf>

namespace platform {

namespace {

bool stdin_is_terminal = false;

// Standard input with one buffer for both line and key reading.
//
// End of input is final only for a pipe or a file. A terminal's end of input
// (Ctrl-D at a prompt) ends the line read under way; the keyboard is read
// again afterwards. A descriptor opened non-blocking is waited on with poll()
// where the caller waits, and reads as "nothing yet" where it does not.
class StdinBuffer : public std::streambuf {
public:
    // True when a byte can be had without waiting.
    bool byte_ready() {
        if (gptr() < egptr()) return true;
        if (at_end_) return false;
        pollfd p{STDIN_FILENO, POLLIN, 0};
        if (poll(&p, 1, 0) <= 0) return false;
        return fill(Wait::no) != traits_type::eof();
    }

protected:
    int_type underflow() override {
        if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
        return fill(Wait::yes);
    }

    // What in_avail() reports once the buffer is empty: a byte that is there
    // without waiting counts, so a reader can look ahead without blocking.
    std::streamsize showmanyc() override {
        if (byte_ready()) return egptr() - gptr();
        return at_end_ ? -1 : 0;
    }

private:
    enum class Wait { no, yes };

    int_type fill(Wait wait) {
        while (!at_end_) {
            const ssize_t n = read(STDIN_FILENO, bytes_, sizeof bytes_);
            if (n > 0) {
                setg(bytes_, bytes_, bytes_ + n);
                return traits_type::to_int_type(*gptr());
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                if (wait == Wait::no) break;
                pollfd p{STDIN_FILENO, POLLIN, 0};
                (void)poll(&p, 1, -1);
                continue;
            }
            // A terminal's end of input, or a hung-up one: nothing now, maybe later.
            if (n == 0 && stdin_is_terminal) break;
            at_end_ = true;  // end of a pipe or file, or an unreadable descriptor
        }
        return traits_type::eof();
    }

    char bytes_[4096];
    bool at_end_ = false;
};

StdinBuffer stdin_buffer;
std::istream stdin_lines(&stdin_buffer);

// The terminal as found, and as key mode leaves it (read back, since a
// driver may adjust what it was given). Written before any handler is
// installed or key mode is on; read by the handlers.
termios found_settings;
termios key_settings;
volatile sig_atomic_t have_found_settings = 0;
volatile sig_atomic_t keys_on = 0;

bool same_mode(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           a.c_cc[VMIN] == b.c_cc[VMIN] && a.c_cc[VTIME] == b.c_cc[VTIME];
}

// tcsetattr from a background process group raises SIGTTOU, whose default
// stops the process; with SIGTTOU blocked the change is made and nothing stops.
// (Everything here is async-signal-safe.)
void set_terminal(const termios& settings) {
    sigset_t ttou;
    sigset_t previous;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    pthread_sigmask(SIG_BLOCK, &ttou, &previous);
    (void)tcsetattr(STDIN_FILENO, TCSANOW, &settings);  // TCSANOW keeps what was typed ahead
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

bool in_foreground() { return tcgetpgrp(STDIN_FILENO) == getpgrp(); }

// Puts the found settings back if the terminal is still in key mode. Once a
// shell has taken the terminal back (a stopped or background job), its
// settings are its own and stay as they are.
void restore_terminal() {
    if (!have_found_settings || !keys_on) return;
    termios now;
    if (tcgetattr(STDIN_FILENO, &now) == 0 && same_mode(now, key_settings)) set_terminal(found_settings);
}

void apply_key_mode() {
    if (keys_on && in_foreground()) set_terminal(key_settings);
}

// Every signal whose default action ends the process. A signal found
// ignored stays ignored (nohup); one found handled (a sanitizer's) is
// handed back its handler once the terminal is restored.
constexpr int kEndingSignals[] = {
    SIGHUP,
    SIGINT,
    SIGQUIT,
    SIGILL,
    SIGTRAP,
    SIGABRT,
    SIGBUS,
    SIGFPE,
    SIGUSR1,
    SIGSEGV,
    SIGUSR2,
    SIGPIPE,
    SIGALRM,
    SIGTERM,
    SIGXCPU,
    SIGXFSZ,
    SIGVTALRM,
    SIGPROF,
    SIGIO,
    SIGSYS,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
};
constexpr int kMaxSignal = 65;
struct sigaction found_actions[kMaxSignal];

bool is_fault(int sig) { return sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL; }

void restore_and_end(int sig, siginfo_t* info, void*) {
    restore_terminal();
    sigaction(sig, &found_actions[sig], nullptr);
    // A fault raised by an instruction happens again when the handler
    // returns, now under the found action; any other signal is raised again
    // and is delivered when the handler returns. Either way the process ends
    // by the signal that ended it, as the shell expects.
    if (info == nullptr || info->si_code <= 0 || !is_fault(sig)) raise(sig);
}

void restore_and_stop(int) {
    const int saved_errno = errno;
    restore_terminal();
    signal(SIGTSTP, SIG_DFL);
    sigset_t tstp;
    sigemptyset(&tstp);
    sigaddset(&tstp, SIGTSTP);
    pthread_sigmask(SIG_UNBLOCK, &tstp, nullptr);
    raise(SIGTSTP);  // stops here; SIGCONT continues after this line
    // The kernel drops the stop for an orphaned process group (no shell to
    // continue it), and then no SIGCONT comes: key mode goes back on here too.
    apply_key_mode();
    struct sigaction again {};
    again.sa_handler = restore_and_stop;
    sigemptyset(&again.sa_mask);
    again.sa_flags = SA_RESTART;
    sigaction(SIGTSTP, &again, nullptr);
    errno = saved_errno;
}

void reapply_keys(int) {
    const int saved_errno = errno;
    apply_key_mode();  // only in the foreground: `bg` leaves the terminal to the shell
    errno = saved_errno;
}

bool found_ignored(int sig, struct sigaction& found) {
    return sigaction(sig, nullptr, &found) == 0 && found.sa_handler == SIG_IGN;
}

void install_handlers() {
    struct sigaction action {};
    action.sa_sigaction = restore_and_end;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    auto install = [&](int sig) {
        if (sig <= 0 || sig >= kMaxSignal || found_ignored(sig, found_actions[sig])) return;
        sigaction(sig, &action, nullptr);
    };
    for (int sig : kEndingSignals) install(sig);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) install(sig);

    struct sigaction found {};
    struct sigaction stop {};
    stop.sa_handler = restore_and_stop;
    stop.sa_flags = SA_RESTART;
    sigemptyset(&stop.sa_mask);
    if (!found_ignored(SIGTSTP, found)) sigaction(SIGTSTP, &stop, nullptr);
    struct sigaction resume {};
    resume.sa_handler = reapply_keys;
    resume.sa_flags = SA_RESTART;
    sigemptyset(&resume.sa_mask);
    sigaction(SIGCONT, &resume, nullptr);
}

void restore_at_exit() { restore_terminal(); }

}  // namespace

void console_open() {
    stdin_is_terminal = isatty(STDIN_FILENO) != 0;
    if (!stdin_is_terminal || tcgetattr(STDIN_FILENO, &found_settings) != 0) return;
    have_found_settings = 1;
    install_handlers();
    std::atexit(restore_at_exit);
}

std::istream& console_lines() { return stdin_lines; }

void console_begin_keys() {
    if (!have_found_settings) return;
    termios keys = found_settings;
    keys.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    keys.c_cc[VMIN] = 1;
    keys.c_cc[VTIME] = 0;
    key_settings = keys;
    if (in_foreground()) {
        set_terminal(keys);
        termios applied;
        if (tcgetattr(STDIN_FILENO, &applied) == 0) key_settings = applied;
    }
    keys_on = 1;  // a job started in the background gets key mode when it comes to the foreground
}

bool console_key_waiting() { return stdin_buffer.byte_ready(); }

int console_read_key() {
    const auto c = stdin_buffer.sbumpc();
    return c == std::char_traits<char>::eof() ? -1 : static_cast<unsigned char>(c);
}

void console_restore() {
    restore_terminal();
    keys_on = 0;
}

}  // namespace platform
