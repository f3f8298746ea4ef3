#include "traffic_check/sequence_ledger.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace traffic_check {
namespace {

constexpr uint64_t kSpacingNs = 1'000'000;  // a frame a millisecond

// A stream of one frame a millisecond, numbers 0 to `before` - 1, then the
// event: `lost` frames missing in a row (the stream goes on after them, on
// time), or a copy of the frame `back` behind the next, `after_ns` after
// the last frame.
struct WrapStory {
    const char* name;
    uint64_t before;
    uint64_t lost;
    uint64_t back;  // 0: no copy
    uint64_t after_ns;
    uint64_t missing;
    uint64_t duplicated;
    uint64_t reordered;
    friend void PrintTo(const WrapStory& s, std::ostream* os) { *os << s.name; }
};

class EightBitWrap : public testing::TestWithParam<WrapStory> {};

TEST_P(EightBitWrap, IsReadTowardLossWhenARepeatIsImplausible) {
    const WrapStory& s = GetParam();
    SequenceLedger ledger;
    uint64_t at = 0;
    for (uint64_t n = 0; n < s.before; ++n) ledger.observe8(static_cast<uint8_t>(n), at += kSpacingNs);
    uint64_t n = s.before;
    if (s.back != 0) {
        ledger.observe8(static_cast<uint8_t>(n - s.back), at + s.after_ns);
        at += s.after_ns;
    } else {
        n += s.lost;
        at += (s.lost + 1) * kSpacingNs;
        ledger.observe8(static_cast<uint8_t>(n), at);
        ++n;
    }
    for (int i = 0; i < 10; ++i, ++n) ledger.observe8(static_cast<uint8_t>(n), at += kSpacingNs);
    EXPECT_EQ(ledger.missing(), s.missing);
    EXPECT_EQ(ledger.duplicated(), s.duplicated);
    EXPECT_EQ(ledger.reordered(), s.reordered);
}

INSTANTIATE_TEST_SUITE_P(Stories, EightBitWrap,
    testing::Values(WrapStory{"FiftyLost", 300, 50, 0, 0, 50, 0, 0},
        WrapStory{"HundredTwentyEightLost", 300, 128, 0, 0, 128, 0, 0},
        WrapStory{"TwoHundredLost", 300, 200, 0, 0, 200, 0, 0},
        WrapStory{"TwoHundredFiftyFiveLost", 300, 255, 0, 0, 255, 0, 0},
        // 256 lost: the same low byte as the frame expected, nothing to tell it by.
        WrapStory{"TwoHundredFiftySixLostLookLikeNone", 300, 256, 0, 0, 0, 0, 0},
        WrapStory{"TheLastOneAgainAtOnce", 300, 0, 1, 100'000, 0, 1, 0},
        WrapStory{"OneFarBackAgainAmongTheStream", 300, 0, 128, 500'000, 0, 1, 0},
        // A copy after a silence of a hundred frame spacings reads as the
        // frame after a run of 255 losses (and the stream goes on from
        // there, 256 on): what an 8-bit number cannot tell.
        WrapStory{"ACopyAfterALongSilenceReadsAsLoss", 300, 0, 1, 100 * kSpacingNs, 255, 0, 0},
        // Before 128 frames there is no pace to judge a silence by: the
        // nearest reading stands, and the frame and the ten after it read
        // as repeats.
        WrapStory{"TooEarlyToTell", 100, 200, 0, 0, 0, 11, 0}),
    [](const testing::TestParamInfo<WrapStory>& info) { return std::string(info.param.name); });

TEST(SequenceLedger, AFrameGivenUpOnThatComesAfterAllIsLateNotOutOfOrder) {
    SequenceLedger ledger;
    ledger.observe(0);
    ledger.skip_to(5);  // 1 to 4 given up on
    EXPECT_EQ(ledger.missing(), 4u);
    EXPECT_EQ(ledger.observe(3), SequenceLedger::Seen::given_up_late);
    EXPECT_EQ(ledger.observe(7), SequenceLedger::Seen::after_gap);  // 5 and 6 jumped over
    EXPECT_EQ(ledger.observe(6), SequenceLedger::Seen::late);
    EXPECT_EQ(ledger.observe(3), SequenceLedger::Seen::repeated);
    EXPECT_EQ(ledger.missing(), 4u);  // 1, 2, 4, 5
    EXPECT_EQ(ledger.late(), 1u);
    EXPECT_EQ(ledger.reordered(), 1u);
    EXPECT_EQ(ledger.duplicated(), 1u);
}

}  // namespace
}  // namespace traffic_check
