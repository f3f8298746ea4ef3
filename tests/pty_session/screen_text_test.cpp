/*
 * Checks that ScreenText turns raw terminal output back into the text a program wrote. Each table
 * row is fed piece by piece to its own ScreenText, so state carried between feeds stays within one
 * row.
 */
#include "pty_session/screen_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pty {
namespace {

struct ScreenCase {
    const char* name;
    ScreenText::Source source;
    std::vector<std::string> pieces;
    std::string text;
    // GoogleTest finds this by argument-dependent lookup and prints the name instead of the raw
    // bytes.
    friend void PrintTo(const ScreenCase& c, std::ostream* os) { *os << c.name; }
};

class ScreenTextFeed : public testing::TestWithParam<ScreenCase> {};

TEST_P(ScreenTextFeed, GivesBackTheProgramsText) {
    ScreenText screen(GetParam().source);
    std::string out;
    // Output accumulates in out and is compared only after the last piece, so an escape sequence
    // may span calls.
    for (const std::string& piece : GetParam().pieces) screen.feed(piece, out);
    EXPECT_EQ(out, GetParam().text);
}

constexpr auto kTerminal = ScreenText::Source::terminal;
constexpr auto kConsole = ScreenText::Source::redrawing_console;

// Row names become test names, so they must be unique and use only letters, digits and
// underscores. For the console source, ESC[3C between words yields three spaces, but ESC[6C before
// a line end yields none.
INSTANTIATE_TEST_SUITE_P(Cases, ScreenTextFeed,
    testing::Values(ScreenCase{"terminal_line_ends", kTerminal, {"Started...\r\n", "x\r\n"}, "Started...\nx\n"},
        ScreenCase{"terminal_keeps_tabs", kTerminal, {"\t a\n"}, "\t a\n"},
        ScreenCase{"console_cursor_wrapping", kConsole, {"\x1b[?25lS\x1b[?25h\x1b[?25lt\x1b[?25h\r\r\n"}, "St\n"},
        ScreenCase{"console_spaces_as_cursor_moves", kConsole, {"send\x1b[K\x1b[1Cerror\x1b[K\x1b[3Cx\r\r\n"},
            "send error   x\n"},
        ScreenCase{
            "console_sequence_cut_in_pieces", kConsole, {"a\x1b", "[", "2", "C", "b\x1b[?2", "5lc\n"}, "a  bc\n"},
        ScreenCase{
            "console_doubled_line_ends_and_trailing_blanks", kConsole, {"ok\x1b[6C\r\r\n\r\r\nnext\n"}, "ok\nnext\n"},
        ScreenCase{"console_tabs_become_spaces", kConsole, {"\tplase\n"}, " plase\n"}),
    [](const testing::TestParamInfo<ScreenCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pty
