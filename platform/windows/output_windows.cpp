#include "platform/output.h"

#include <windows.h>

#include <cerrno>
#include <cstdlib>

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

namespace {

DWORD mode_found = 0;

void put_back_console_mode() { (void)SetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), mode_found); }

}  // namespace

bool terminal_erases_lines() {
    const HANDLE console = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (GetConsoleMode(console, &mode) == 0) return false;
    if ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0) return true;
    if (SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) == 0) return false;
    mode_found = mode;
    (void)std::atexit(put_back_console_mode);
    return true;
}

}  // namespace platform
