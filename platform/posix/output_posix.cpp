/*
 * Sends text to descriptor 1, directly or through a stdio stream. write_standard_output() loops
 * until all bytes are out or an error ends it; the stream from standard_output() reaches it
 * through write_cookie(), so buffered prints get the same care with partial writes.
 */
#include "platform/output.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

int write_standard_output(std::string_view text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(STDOUT_FILENO, text.data() + done, text.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A full non-blocking descriptor refuses the write; poll sleeps until there is room
            // instead of spinning.
            pollfd writable{STDOUT_FILENO, POLLOUT, 0};
            (void)poll(&writable, 1, -1);
        } else if (n < 0 && errno != EINTR) {
            return errno;
        } else if (n == 0) {
            return EIO;
        }
    }
    return 0;
}

namespace {

ssize_t write_cookie(void*, const char* bytes, size_t size) {
    const int error = write_standard_output(std::string_view(bytes, size));
    if (error == 0) return static_cast<ssize_t>(size);
    errno = error;
    return 0;  // the stream's error indicator is set
}

std::FILE* open_standard_output() {
    // Text already held in stdout goes out first, or it would appear after text from the new
    // stream.
    std::fflush(stdout);
    cookie_io_functions_t functions{};
    functions.write = write_cookie;
    std::FILE* stream = fopencookie(nullptr, "w", functions);
    if (stream == nullptr) return stdout;
    (void)std::setvbuf(stream, nullptr, isatty(STDOUT_FILENO) != 0 ? _IOLBF : _IOFBF, BUFSIZ);
    return stream;
}

}  // namespace

std::FILE* standard_output() {
    static std::FILE* const stream = open_standard_output();
    return stream;
}

bool terminal_erases_lines() { return true; }

}  // namespace platform
