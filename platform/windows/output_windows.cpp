#include "platform/output.h"

#include <cerrno>

namespace platform {

int write_standard_output(std::string_view text) {
    errno = 0;
    const size_t n = std::fwrite(text.data(), 1, text.size(), stdout);
    if (std::fflush(stdout) != 0 || n != text.size()) return errno != 0 ? errno : EIO;
    return 0;
}

namespace {

// Fully buffered, so that one piece of text reaches the console with one
// write, not a write per line or per character.
std::FILE* open_standard_output() {
    (void)std::setvbuf(stdout, nullptr, _IOFBF, 8192);
    return stdout;
}

}  // namespace

std::FILE* standard_output() {
    static std::FILE* const stream = open_standard_output();
    return stream;
}

}  // namespace platform
