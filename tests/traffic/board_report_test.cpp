/*
 * Checks how printable_text turns a fixed-width byte field into text: reading ends at the first
 * NUL or at the field's width, and control and high bytes come out as \x and two hex digits. Every
 * row of the table runs through one parameterised test, which pads short fields with NUL first.
 */
#include "traffic/board_report.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace traffic;

namespace {

struct TextCase {
    const char* name;
    std::string field;  // raw bytes, padded with NUL to the width
    size_t width;
    std::string shown;
    friend void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }
};

class PrintableText : public testing::TestWithParam<TextCase> {};

TEST_P(PrintableText, EndsAtNulOrFieldAndEscapesTheRest) {
    const TextCase& c = GetParam();
    std::string field = c.field;
    if (field.size() < c.width) field.resize(c.width, '\0');  // longer: bytes beyond the field
    EXPECT_EQ(printable_text(field.data(), c.width), c.shown);
}

// The "AB\0CD" row passes its length, 5, because a string built from the bare literal would end at
// the NUL and the row would prove nothing. In the row with "beyond", the six extra bytes lie
// directly after the 20-byte field, so reading past the width would show.
INSTANTIATE_TEST_SUITE_P(Fields, PrintableText,
    testing::Values(TextCase{"Plain", "A1B2", 20, "A1B2"}, TextCase{"Empty", "", 20, ""},
        TextCase{"StopsAtNul", std::string("AB\0CD", 5), 20, "AB"},
        TextCase{"FillsTheFieldWithoutNul", std::string(20, 'x') + "beyond", 20, std::string(20, 'x')},
        TextCase{"EscapesControlAndHighBytes", "a\x01\x7f\x80\xff", 20, "a\\x01\\x7f\\x80\\xff"},
        TextCase{"KeepsSpacesAndPunctuation", "CAN-2 ~ok", 48, "CAN-2 ~ok"}),
    [](const testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

}  // namespace
