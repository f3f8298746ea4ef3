// The contract's one table of result codes: every code the libraries give
// has its row, each code once, with a meaning the programs can print on a
// line; and only the refusals after which no set-up can work are marked so,
// because traffic_check ends before its first rate on those.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "device/error_codes.h"

namespace {

using namespace pelax;

struct CodeCase {
    int32_t code;
    Refusal refusal;
};

// Every code of error_codes.h, and what a bring-up refused with it says.
const CodeCase kEveryCode[] = {
    {kErrorNotInitialised, Refusal::may_work},
    {kErrorBadKind, Refusal::may_work},
    {kErrorNoSuchDevice, Refusal::may_work},
    {kErrorNoSuchChannel, Refusal::may_work},
    {kErrorNullPointer, Refusal::may_work},
    {kErrorDeviceNotOpen, Refusal::may_work},
    {kErrorChannelNotInitialised, Refusal::may_work},
    {kErrorChannelNotStarted, Refusal::may_work},
    {kErrorBitTiming, Refusal::may_work},  // another rate may work
    {kErrorWrongState, Refusal::may_work},
    {kErrorInvalidArgument, Refusal::may_work},
    {kErrorNoSuchInterface, Refusal::cannot_work},
    {kErrorNoCanSupport, Refusal::cannot_work},
    {kErrorPermission, Refusal::may_work},  // a link found up at the rate needs no right
    {kErrorInterfaceDown, Refusal::may_work},
    {kErrorSystem, Refusal::may_work},
    {kErrorBadSetting, Refusal::cannot_work},
};

TEST(ResultCodes, EveryCodeHasItsRow) {
    for (const CodeCase& c : kEveryCode) EXPECT_NE(find_result_code(c.code), nullptr) << c.code;
}

// Every row, those added later too: a meaning that stands in a line.
TEST(ResultCodes, EachMeaningIsAFewWordsForALine) {
    for (const ResultCode& row : kResultCodes) {
        const std::string meaning = row.meaning;
        EXPECT_FALSE(meaning.empty()) << row.code;
        EXPECT_LE(meaning.size(), 40u) << meaning;
        EXPECT_NE(meaning.back(), '.') << meaning;
        EXPECT_EQ(code_text(row.code), "code " + std::to_string(row.code) + " (" + meaning + ")");
    }
}

TEST(ResultCodes, EachCodeHasOneRowAndNoRowIsSuccess) {
    std::set<int32_t> seen;
    for (const ResultCode& row : kResultCodes) {
        EXPECT_NE(row.code, 0);
        EXPECT_TRUE(seen.insert(row.code).second) << "code " << row.code << " twice";
    }
}

TEST(ResultCodes, OnlyASetUpThatCanNeverWorkEndsTheCheck) {
    for (const CodeCase& c : kEveryCode) {
        EXPECT_EQ(set_up_cannot_work(c.code), c.refusal == Refusal::cannot_work) << code_text(c.code);
    }
}

// Codes of another maker's library, or forced by a test: never taken for a
// meaning of this table, never a set-up that cannot work.
TEST(ResultCodes, ACodeNotInTheTableSaysSo) {
    for (const int32_t code : {0, -1, 99, INT32_MIN, INT32_MAX}) {
        EXPECT_EQ(find_result_code(code), nullptr) << code;
        EXPECT_FALSE(set_up_cannot_work(code)) << code;
    }
    EXPECT_EQ(code_text(99), "code 99 (not a code of the device contract)");
    EXPECT_EQ(code_text(-3), "code -3 (not a code of the device contract)");
}

}  // namespace
