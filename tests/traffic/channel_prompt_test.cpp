/*
 * Feeds scripted text to ask_channel_config and checks the rate and sample point it returns, the
 * menu it prints and the input it leaves unread. The first table covers single prompts and their
 * number parsing. The second runs both prompts on one stream, where each must stop exactly at the
 * end of its confirming line, because what follows belongs to the next reader. Printed text goes
 * to a CapturedFile and is compared after the call.
 */
#include "traffic/channel_prompt.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "support/captured_file.h"

using namespace traffic;

namespace {

// The input is in kbit/s and the expected rate in bit/s, so an entry of 800 gives 800000. The menu
// is shown once for every attempt to read an entry, including the one that meets the end of the
// input.
struct PromptCase {
    const char* name;
    const char* input;
    uint32_t baudrate;
    double sample_point;
    int menus;  // times the menu is shown
    friend void PrintTo(const PromptCase& c, std::ostream* os) { *os << c.name; }
};

class AskChannelConfig : public testing::TestWithParam<PromptCase> {};

int count_of(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

TEST_P(AskChannelConfig, KeepsTheLastEntryBeforeOne) {
    const PromptCase& c = GetParam();
    std::istringstream in(c.input);
    CapturedFile out;
    const ChannelConfig config = ask_channel_config(kCan0Header, kCan0Prompt, in, out.get());
    EXPECT_EQ(uint32_t{config.baudrate}, c.baudrate);  // packed fields: compare copies
    EXPECT_EQ(double{config.sample_point}, c.sample_point);
    EXPECT_EQ(count_of(out.take(), kCan0Prompt), c.menus);
    // The bytes left out, 8 to 11 and 14 to 21, are the 4 and 8 bytes that hold the rate and the
    // sample point. The listed ones must be zero, so a field left unset in the configuration would
    // fail here.
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&config);
    for (int i : {0, 1, 2, 3, 4, 5, 6, 7, 12, 13, 22, 23}) EXPECT_EQ(bytes[i], 0) << "byte " << i;
}

// The entry is multiplied by 1000 in 32 bits and wraps: -5 gives 4294967296 - 5000 = 4294962296,
// and 4294968 gives 4294968000 - 4294967296 = 704. Numbers outside the signed 32-bit range are
// refused instead, so 2147483648 leaves the default of 500000 while 2147483647 wraps. A refused
// entry keeps the rate entered before it: after 250, "12abc" changes nothing but costs one more
// menu. The sample point is 0.8 for 501 and 800, 0.75 for 1000, and back to 0.875 for 1001.
INSTANTIATE_TEST_SUITE_P(Entries, AskChannelConfig,
    testing::Values(PromptCase{"OneAtOnce", "1\n", 500000, 0.875, 1}, PromptCase{"Rate800", "800\n1\n", 800000, 0.8, 2},
        PromptCase{"Rate1000", "1000\n1\n", 1000000, 0.75, 2}, PromptCase{"Rate501", "501\n1\n", 501000, 0.8, 2},
        PromptCase{"Rate1001", "1001\n1\n", 1001000, 0.875, 2},
        PromptCase{"LastEntryWins", "800\n250\n1\n", 250000, 0.875, 3}, PromptCase{"Zero", "0\n1\n", 0, 0.875, 2},
        PromptCase{"NegativeWraps", "-5\n1\n", 4294962296u, 0.875, 2},
        PromptCase{"LargeWraps", "4294968\n1\n", 704, 0.875, 2},
        PromptCase{"Int32MaxWraps", "2147483647\n1\n", 4294966296u, 0.875, 2},
        PromptCase{"Int32MinWraps", "-2147483648\n1\n", 0, 0.875, 2},
        PromptCase{"SignAndBlanks", "  +250  \n1\n", 250000, 0.875, 2},
        PromptCase{"TwoEntriesOnALine", "250 1\n", 250000, 0.875, 2},
        PromptCase{"BlankLinesAreSkipped", "\n\n  \n1\n", 500000, 0.875, 1},
        PromptCase{"Letters", "abc\n1\n", 500000, 0.875, 2},
        PromptCase{"DigitsThenLetters", "250\n12abc\n1\n", 250000, 0.875, 3},
        PromptCase{"LettersKeepTheRestOfTheirLine", "x 800\n1\n", 500000, 0.875, 2},
        PromptCase{"TooLarge", "99999999999\n1\n", 500000, 0.875, 2},
        PromptCase{"JustAboveInt32", "2147483648\n1\n", 500000, 0.875, 2},
        PromptCase{"SignAlone", "-\n1\n", 500000, 0.875, 2}, PromptCase{"EndAtOnce", "", 500000, 0.875, 1},
        PromptCase{"EndAfterAnEntry", "250\n", 250000, 0.875, 2},
        PromptCase{"EndAfterGarbage", "abc def", 500000, 0.875, 2},
        PromptCase{"EndInsideNumber", "125", 125000, 0.875, 2},
        PromptCase{"ControlBytes", "\x01\x7f\n1\n", 500000, 0.875, 2}),
    [](const testing::TestParamInfo<PromptCase>& info) { return std::string(info.param.name); });

// Confirming at once shows the menu a single time, so the whole captured output can be compared,
// tabs and line breaks included.
TEST(AskChannelConfigMenu, ShowsTheSevenTextsInOrder) {
    std::istringstream in("1\n");
    CapturedFile out;
    ask_channel_config(kCan1Header, kCan1Prompt, in, out.get());
    EXPECT_EQ(out.take(),
        "\n\t==========================\t"
        "\n\t=========CAN1 Baudrate=====\n\t"
        "\n\t plase input CAN1 Baudrate(kbps):"
        "\n\t 10--20--50--100\n\t"
        "\n\t 125--250--500--800--1000\n\t"
        "\n\t 1: set is ok\n"
        "\n\t==========================\n\t");
}

// Words after the confirming 1 go with its line, up to and including the newline. The blank line
// and the E must stay in the stream, since a later reader would take them as keys.
TEST(AskChannelConfigMenu, TheConfirmingLineIsConsumedAndNothingMore) {
    std::istringstream in("800\n1 trailing words\n\nE");
    CapturedFile out;
    EXPECT_EQ(uint32_t{ask_channel_config(kCan0Header, kCan0Prompt, in, out.get()).baudrate}, 800000u);
    std::string rest(std::istreambuf_iterator<char>(in), {});
    EXPECT_EQ(rest, "\nE");
}

// The second call starts on a stream that has already reached its end, and must still return the
// defaults instead of asking for ever.
TEST(AskChannelConfigMenu, BothPromptsReturnDefaultsAtEndOfInput) {
    std::istringstream in("");
    CapturedFile out;
    const ChannelConfig first = ask_channel_config(kCan0Header, kCan0Prompt, in, out.get());
    const ChannelConfig second = ask_channel_config(kCan1Header, kCan1Prompt, in, out.get());
    EXPECT_EQ(uint32_t{first.baudrate}, 500000u);
    EXPECT_EQ(uint32_t{second.baudrate}, 500000u);
    EXPECT_EQ(double{second.sample_point}, 0.875);
}

// Both prompts read from one stream, as the program reads standard input;
// what is left over is what the test reads as keys.
struct LineEndCase {
    const char* name;
    const char* input;
    uint32_t can0;
    uint32_t can1;
    const char* left_for_keys;
    friend void PrintTo(const LineEndCase& c, std::ostream* os) { *os << c.name; }
};

class PromptLineEnds : public testing::TestWithParam<LineEndCase> {};

TEST_P(PromptLineEnds, EachEndsALineAndTheKeysKeepWhatFollows) {
    const LineEndCase& c = GetParam();
    std::istringstream in(c.input);
    CapturedFile out;
    const ChannelConfig first = ask_channel_config(kCan0Header, kCan0Prompt, in, out.get());
    const ChannelConfig second = ask_channel_config(kCan1Header, kCan1Prompt, in, out.get());
    EXPECT_EQ(uint32_t{first.baudrate}, c.can0);
    EXPECT_EQ(uint32_t{second.baudrate}, c.can1);
    // Stream buffer iterators do not skip white space, so a leftover CR or LF shows up in the
    // comparison.
    std::string rest(std::istreambuf_iterator<char>(in), {});
    EXPECT_EQ(rest, c.left_for_keys);
}

// A CR, an LF or a CR LF pair ends one line. In the CarriageReturnLineFeed row the LF after each
// CR must go with it; if it stayed behind after the last "1", the keys would get "\n\r\n" instead
// of "\r\n". In the SignAloneBeforeCarriageReturn row "-" is refused, 50 is confirmed for the
// first channel, and the second refuses "-" and confirms its default of 500000.
INSTANTIATE_TEST_SUITE_P(Ends, PromptLineEnds,
    testing::Values(LineEndCase{"LineFeed", "1000\n1\n250\n1\n\n", 1000000, 250000, "\n"},
        LineEndCase{"CarriageReturn", "1000\r1\r1000\r1\r\r", 1000000, 1000000, "\r"},
        LineEndCase{"CarriageReturnLineFeed", "1000\r\n1\r\n250\r\n1\r\n\r\n", 1000000, 250000, "\r\n"},
        LineEndCase{"MixedEnds", "800\r1\n125\n1\r\ne", 800000, 125000, "e"},
        LineEndCase{"GarbageEndsAtCarriageReturn", "x\r800\r1\r1\r", 800000, 500000, ""},
        LineEndCase{"SignAloneBeforeCarriageReturn", "-\r50\r1\r-\r\n1\r\n", 50000, 500000, ""},
        LineEndCase{"TrailingWordsEndAtCarriageReturn", "1 words\r20\r1 more\r\r", 500000, 20000, "\r"}),
    [](const testing::TestParamInfo<LineEndCase>& info) { return std::string(info.param.name); });

}  // namespace
