// A test that expects PASS takes a rate that failed on the host's pace alone,
// and nothing else: a real reason, or anything folded into a pace reason,
// stays a failure.
#include "support/pace_verdict.h"

#include <gtest/gtest.h>

namespace {

// One printed line and the verdict it must get; the name also becomes part of the test's name.
struct LineCase {
    const char* name;
    const char* line;
    RateVerdict verdict;
    friend void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }
};

class PaceVerdictLine : public testing::TestWithParam<LineCase> {};

TEST_P(PaceVerdictLine, IsJudged) { EXPECT_EQ(rate_verdict(GetParam().line), GetParam().verdict); }

// The rows mark the border between a slow host and a real failure. In pace_and_a_real_reason the
// split at "; " gives a pace reason and "3 frames lost can1->can0"; the second does not fit the
// pattern, so the rate failed. real_reason_first turns the two round to show that order does not
// matter. The folded consequence and "not drained" both contain "the host fell behind" and must
// still count as failures.
INSTANTIATE_TEST_SUITE_P(Lines, PaceVerdictLine,
    testing::Values(LineCase{"pass", "  500 kbit/s: 2000 and 2000 frames sent, PASS", RateVerdict::passed},
        LineCase{"role_pass", "  500 kbit/s: can0 canfdtest host: 436 sent, 436 answered, PASS", RateVerdict::passed},
        LineCase{"pace_only",
            "  250 kbit/s: 172 and 173 frames sent, FAIL: load 0.04 of the 0.05 asked vxcan0->vxcan1: the host fell "
            "behind",
            RateVerdict::only_the_host_behind},
        LineCase{"pace_both_ways",
            "  250 kbit/s: 172 and 173 frames sent, FAIL: load 0.04 of the 0.05 asked vxcan0->vxcan1: the host fell "
            "behind; load 0.03 of the 0.05 asked vxcan1->vxcan0: the host fell behind",
            RateVerdict::only_the_host_behind},
        LineCase{"role_pace_only",
            "  500 kbit/s: can0 canfdtest host: 436 sent, 400 answered, FAIL: load 0.08 of the 0.25 asked on can0: the "
            "host fell behind",
            RateVerdict::only_the_host_behind},
        LineCase{"pace_and_a_real_reason",
            "  500 kbit/s: 1000 and 2000 frames sent, FAIL: load 0.10 of the 0.25 asked can0->can1: the host fell "
            "behind; 3 frames lost can1->can0",
            RateVerdict::failed},
        LineCase{"real_reason_first",
            "  500 kbit/s: 1000 and 2000 frames sent, FAIL: 3 frames lost can1->can0; load 0.10 of the 0.25 asked "
            "can0->can1: the host fell behind",
            RateVerdict::failed},
        LineCase{"real_reason_alone", "  500 kbit/s: 2000 and 2000 frames sent, FAIL: 2 frames duplicated can0->can1",
            RateVerdict::failed},
        LineCase{"consequence_folded_into_pace",
            "  500 kbit/s: 1000 and 2000 frames sent, FAIL: load 0.10 of the 0.25 asked can0->can1: the host fell "
            "behind (following from it: 3 frames lost can0->can1)",
            RateVerdict::failed},
        LineCase{"pace_words_in_another_reason",
            "  500 kbit/s: 1000 and 2000 frames sent, FAIL: not drained can0->can1: the host fell behind",
            RateVerdict::failed},
        LineCase{"empty_reason", "  500 kbit/s: 1000 and 2000 frames sent, FAIL: ", RateVerdict::failed},
        LineCase{"not_a_rate_line", "traffic_check: 9 rates, 2 channels", RateVerdict::not_a_rate_line},
        LineCase{
            "pass_not_at_the_end", "  500 kbit/s: 2000 and 2000 frames sent, PASS?", RateVerdict::not_a_rate_line}),
    [](const testing::TestParamInfo<LineCase>& info) { return info.param.name; });

// What is left of a line once its pace reasons are taken out: the other
// reasons in their order, folded consequences and all.
TEST(PaceVerdict, ALineWithoutItsPaceReasonsKeepsEveryOtherReasonInItsOrder) {
    // A reason that fits the pace pattern whole. The cases set it first, in the middle and last
    // among other reasons, and once with a consequence folded in, where it has to stay.
    const std::string pace = "load 0.18 of the 0.25 asked can0->can1: the host fell behind";
    const std::string sent = "  500 kbit/s: 786 and 32 frames sent";
    // Each case gives a line and what must be left of it. With pace reasons alone the FAIL becomes
    // ", PASS", while a FAIL with an empty reason stays as it is. The "\r" case loses its line end
    // along with the reason, and the table heading, having no verdict, comes back untouched.
    const struct {
        std::string line;
        std::string left;
    } cases[] = {
        {sent + ", FAIL: " + pace + "; bus-off 647x on can1: bit errors (following from it: 32 frames lost can1->can0)",
            sent + ", FAIL: bus-off 647x on can1: bit errors (following from it: 32 frames lost can1->can0)"},
        {sent + ", FAIL: 3 frames lost can1->can0; " + pace + "; 2 frames duplicated can0->can1",
            sent + ", FAIL: 3 frames lost can1->can0; 2 frames duplicated can0->can1"},
        {sent + ", FAIL: " + pace + "; load 0.08 of the 0.25 asked on can1: the host fell behind", sent + ", PASS"},
        {sent + ", FAIL: " + pace + " (following from it: 3 frames lost can0->can1)",
            sent + ", FAIL: " + pace + " (following from it: 3 frames lost can0->can1)"},
        {sent + ", FAIL: ", sent + ", FAIL: "},
        {sent + ", PASS", sent + ", PASS"},
        {sent + ", FAIL: " + pace + "\r", sent + ", PASS"},
        {"kbit/s sent 0>1 sent 1>0  lost dup", "kbit/s sent 0>1 sent 1>0  lost dup"},
    };
    // The line is streamed into the message because all cases share this one expectation.
    for (const auto& c : cases) EXPECT_EQ(without_pace_reasons(c.line), c.left) << c.line;
}

TEST(PaceVerdict, AnOutputOfSeveralRatesCallsForTheStatusItsWorstRateCallsFor) {
    // Each piece ends in a newline, so they can be joined in any order and still be read as
    // separate lines.
    const std::string pass = "  125 kbit/s: 400 and 400 frames sent, PASS\n";
    const std::string pace =
        "  500 kbit/s: 900 and 1000 frames sent, FAIL: load 0.20 of the 0.25 asked can0->can1: the host fell behind\n";
    const std::string real = " 1000 kbit/s: 2000 and 2000 frames sent, FAIL: 1 frames lost can0->can1\n";
    // Looks like rates but holds no " kbit/s: ", so adding it to an output must change neither a
    // status nor a count.
    const std::string table = "kbit/s    sent  lost\n   125     400     0\n";
    EXPECT_EQ(status_passing_but_for_the_host(pass + pass + table), 0);
    EXPECT_EQ(status_passing_but_for_the_host(pass + pace + table), 1);
    EXPECT_EQ(status_passing_but_for_the_host(pace + pace), 1);
    // A real failure gives -1 even beside a rate that is merely behind, which alone would call for
    // 1.
    EXPECT_EQ(status_passing_but_for_the_host(pass + pace + real), -1);
    EXPECT_EQ(status_passing_but_for_the_host(pass + real), -1);
    EXPECT_EQ(status_passing_but_for_the_host(table), -1) << "no rate line is no PASS";
    // Five pieces, four of them rates: pass comes twice, pace and real once each, and the table
    // adds to no count.
    const RateVerdicts v = rate_verdicts(pass + pace + real + pass + table);
    EXPECT_EQ(v.passed, 2u);
    EXPECT_EQ(v.only_the_host_behind, 1u);
    EXPECT_EQ(v.failed, 1u);
}

TEST(PaceVerdict, AReportCallsForTheStatusItsReasonsCallFor) {
    // The reader goes by the list of reasons and not by the "pass" field; an empty list is what
    // makes this rate a passed one.
    const std::string pass = "{\"kbit\": 125, \"pass\": true, \"reasons\": []}";
    // Two pace reasons in one list, one per direction, so the separator between quoted reasons is
    // exercised as well.
    const std::string pace =
        "{\"kbit\": 250, \"pass\": false, \"reasons\": [\"load 0.20 of the 0.25 asked can0->can1: the host fell "
        "behind\", \"load 0.21 of the 0.25 asked can1->can0: the host fell behind\"]}";
    // The pace reason comes first, so the reader has to go on to the second one to find the real
    // failure.
    const std::string real =
        "{\"kbit\": 500, \"pass\": false, \"reasons\": [\"load 0.20 of the 0.25 asked can0->can1: the host fell "
        "behind\", \"3 frames lost can1->can0\"]}";
    // Wraps the rates as a whole report would, with a further field after them that must not
    // disturb the reading.
    const auto report = [](const std::string& rates) { return "{\"rates\": [" + rates + "], \"codes\": {}}"; };
    EXPECT_EQ(status_passing_but_for_the_host_in_report(report(pass + ", " + pass)), 0);
    EXPECT_EQ(status_passing_but_for_the_host_in_report(report(pass + ", " + pace)), 1);
    // The first rate alone would call for 1; the second one's lost frames turn the whole report
    // into -1.
    EXPECT_EQ(status_passing_but_for_the_host_in_report(report(pace + ", " + real)), -1);
    // Without a rate there is no "reasons" list to find, so the count of rates stays 0 and the
    // status is -1.
    EXPECT_EQ(status_passing_but_for_the_host_in_report(report("")), -1) << "no rate is no PASS";
}

TEST(PaceVerdict, ALineIsFoundByTheTextBeforeItsVerdict) {
    // One line for each verdict: a PASS, a FAIL on pace alone and a real FAIL. The searches below
    // differ in which line their text fits and in where in that line it stands.
    const std::string out =
        "  125 kbit/s: can0 canfdtest host: 436 sent, 436 answered, PASS\n"
        "  500 kbit/s: can0 canfdtest host: 90 sent, 90 answered, FAIL: load 0.08 of the 0.25 asked on can0: the host "
        "fell behind\n"
        " 1000 kbit/s: can0 canfdtest host: 80 sent, 79 answered, FAIL: 1 frames not answered on can0\n";
    EXPECT_TRUE(passed_but_for_the_host(out, "can0 canfdtest host: 436 sent, 436 answered"));
    EXPECT_TRUE(passed_but_for_the_host(out, "90 sent, 90 answered"));
    EXPECT_FALSE(passed_but_for_the_host(out, "80 sent, 79 answered")) << "a real failure";
    // The text before the first line's verdict ends in "436 answered", so "436 sent" is in the
    // line but not at the end of that text.
    EXPECT_FALSE(passed_but_for_the_host(out, "436 sent")) << "the text must stand right before the verdict";
    // The printed line starts with two blanks and the pattern with the rate, so this also checks
    // that leading blanks are left out.
    EXPECT_TRUE(
        passed_but_for_the_host(out, std::regex("500 kbit/s: can0 canfdtest host: [0-9]+ sent, [0-9]+ answered")));
    // The pattern does match the third line's text, so the false comes from its verdict, one frame
    // not answered.
    EXPECT_FALSE(passed_but_for_the_host(out, std::regex("1000 kbit/s: .*")));
    // Fits the first line from "kbit/s" on but lacks the "125 " in front, which a plain search
    // would have let through.
    EXPECT_FALSE(passed_but_for_the_host(out, std::regex("kbit/s: can0 canfdtest host: 436 sent, 436 answered")))
        << "a pattern matches the whole text";
}

}  // namespace
