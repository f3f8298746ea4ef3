#include "platform/console.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <streambuf>

namespace platform {

namespace {

// Standard input with one buffer for both line and key reading.
class StdinBuffer : public std::streambuf {
public:
    // True when a byte can be had without waiting.
    bool byte_ready() {
        if (gptr() < egptr()) return true;
        if (at_end_) return false;
        pollfd p{STDIN_FILENO, POLLIN, 0};
        if (poll(&p, 1, 0) <= 0) return false;
        return fill() != traits_type::eof();  // readable or hung up: read() does not block
    }

protected:
    int_type underflow() override {
        if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
        return fill();
    }

private:
    int_type fill() {
        if (at_end_) return traits_type::eof();
        ssize_t n;
        do {
            n = read(STDIN_FILENO, bytes_, sizeof bytes_);
        } while (n < 0 && errno == EINTR);
        if (n <= 0) {
            at_end_ = true;  // end of input or an unreadable descriptor: never read again
            return traits_type::eof();
        }
        setg(bytes_, bytes_, bytes_ + n);
        return traits_type::to_int_type(*gptr());
    }

    char bytes_[4096];
    bool at_end_ = false;
};

StdinBuffer stdin_buffer;
std::istream stdin_lines(&stdin_buffer);

termios saved_termios;
volatile sig_atomic_t have_saved_termios = 0;
constexpr int kRestoringSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void restore_terminal() {
    if (have_saved_termios) (void)tcsetattr(STDIN_FILENO, TCSANOW, &saved_termios);
}

void restore_and_reraise(int sig) {
    restore_terminal();  // tcsetattr is async-signal-safe
    signal(sig, SIG_DFL);
    raise(sig);
}

}  // namespace

void console_open() {
    if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &saved_termios) != 0) return;
    have_saved_termios = 1;
    struct sigaction action {};
    action.sa_handler = restore_and_reraise;
    sigemptyset(&action.sa_mask);
    for (int sig : kRestoringSignals) {
        struct sigaction previous {};
        // A signal the shell told us to ignore stays ignored.
        if (sigaction(sig, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
        sigaction(sig, &action, nullptr);
    }
    std::atexit(restore_terminal);
}

std::istream& console_lines() { return stdin_lines; }

void console_begin_keys() {
    if (!have_saved_termios) return;
    termios keys = saved_termios;
    keys.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    keys.c_cc[VMIN] = 1;
    keys.c_cc[VTIME] = 0;
    (void)tcsetattr(STDIN_FILENO, TCSANOW, &keys);  // TCSANOW keeps what was typed ahead
}

bool console_key_waiting() { return stdin_buffer.byte_ready(); }

int console_read_key() {
    const auto c = stdin_buffer.sbumpc();
    return c == std::char_traits<char>::eof() ? -1 : static_cast<unsigned char>(c);
}

void console_restore() { restore_terminal(); }

}  // namespace platform
