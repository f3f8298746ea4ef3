#include "pty_session/screen_text.h"

#include <cstdlib>

namespace pty {

void ScreenText::feed(std::string_view bytes, std::string& out) {
    for (const char c : bytes) {
        if (in_escape_) {
            sequence_.push_back(c);
            // ESC [ parameters final: the final byte is 0x40..0x7E. Other
            // escapes are two bytes long.
            const bool csi = sequence_[0] == '[';
            if (!csi || (sequence_.size() > 1 && c >= 0x40 && c <= 0x7E)) finish_sequence(out);
            continue;
        }
        if (c == '\x1b') {
            in_escape_ = true;
            sequence_.clear();
            continue;
        }
        put(c, out);
    }
}

void ScreenText::finish_sequence(std::string& out) {
    in_escape_ = false;
    // Cursor forward by n columns stands for n spaces; everything else
    // (cursor visibility, erase, positioning) carries no text.
    if (sequence_.size() >= 2 && sequence_[0] == '[' && sequence_.back() == 'C') {
        const std::string digits = sequence_.substr(1, sequence_.size() - 2);
        const int n = digits.empty() ? 1 : std::atoi(digits.c_str());
        for (int i = 0; i < n; ++i) put(' ', out);
    }
}

void ScreenText::put(char c, std::string& out) {
    if (c == '\r') return;
    if (source_ == Source::redrawing_console) {
        if (c == '\t') c = ' ';
        if (c == '\n' && !out.empty() && out.back() == '\n') return;  // doubled line ends
        // Trailing blanks before a line end are the console's erasing.
        if (c == '\n') {
            while (!out.empty() && out.back() == ' ') out.pop_back();
        }
    }
    out.push_back(c);
}

}  // namespace pty
