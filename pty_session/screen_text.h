// Turns what a program wrote to its terminal back into the program's text.
//
// Line ends arrive as CR LF (the terminal's output processing); a console
// that redraws rather than passes text through (wine's) also wraps characters
// in cursor hide/show sequences, moves the cursor forward for spaces and
// tabs, and doubles line ends. Bytes may arrive in any pieces: an escape
// sequence cut in two is finished with the next piece.
#ifndef PTY_SESSION_SCREEN_TEXT_H
#define PTY_SESSION_SCREEN_TEXT_H

#include <string>
#include <string_view>

namespace pty {

class ScreenText {
public:
    enum class Source { terminal, redrawing_console };
    explicit ScreenText(Source source) : source_(source) {}

    // Appends the text of bytes to out.
    void feed(std::string_view bytes, std::string& out);

private:
    void finish_sequence(std::string& out);
    void put(char c, std::string& out);

    Source source_;
    bool in_escape_ = false;
    std::string sequence_;  // after ESC, up to its final byte
};

}  // namespace pty

#endif
