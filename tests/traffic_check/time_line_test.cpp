#include "traffic_check/time_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

namespace traffic_check {
namespace {

constexpr uint64_t kSecond = 1'000'000'000;

// Lane 0's totals after `frames` frames, one lost in every ten.
TimeLineSample after(uint64_t at_ns, int64_t frames, int tec = 0) {
    TimeLineSample s;
    s.at_ns = at_ns;
    s.traffic[0] = {frames, frames - frames / 10, frames / 10, 0, 0, 0, frames * 100};
    s.errors[0] = {tec, 0, 0, true};
    return s;
}

int64_t total_sent(const std::vector<TimeBucket>& buckets) {
    return std::accumulate(buckets.begin(), buckets.end(), int64_t{0},
        [](int64_t sum, const TimeBucket& b) { return sum + b.traffic[0].sent; });
}

TEST(TimeLine, EachSecondShowsWhatHappenedInIt) {
    TimeLine line;
    line.record(after(kSecond / 2, 50));
    line.record(after(kSecond - 1, 100));  // the last sample of second 0
    line.record(after(kSecond, 110, 8));   // the first of second 1
    line.record(after(2 * kSecond + kSecond / 4, 300, 16));
    const std::vector<TimeBucket> b = line.buckets();
    ASSERT_EQ(b.size(), 3u);
    EXPECT_EQ(b[0].traffic[0].sent, 100);
    EXPECT_EQ(b[0].traffic[0].lost, 10);
    EXPECT_EQ(b[1].traffic[0].sent, 10);
    EXPECT_EQ(b[1].traffic[0].lost, 1);
    EXPECT_EQ(b[1].errors[0].tec, 8);
    EXPECT_EQ(b[2].traffic[0].sent, 190);
    EXPECT_EQ(b[2].traffic[0].bits, 19000);
    EXPECT_EQ(b[2].errors[0].tec, 16);
    // Whole seconds, but the last ends at the last sample.
    EXPECT_EQ(b[1].from_ns, kSecond);
    EXPECT_EQ(b[1].to_ns, 2 * kSecond);
    EXPECT_EQ(b[2].to_ns, 2 * kSecond + kSecond / 4);
}

// A second without a sample (the host stopped) shows nothing done in it and
// the counters as they stood; the totals carry on past it.
TEST(TimeLine, ASecondWithoutSamplesCarriesTheTotalsAndTheCounters) {
    TimeLine line;
    line.record(after(kSecond / 2, 50, 24));
    line.record(after(3 * kSecond + 1, 80, 0));
    const std::vector<TimeBucket> b = line.buckets();
    ASSERT_EQ(b.size(), 4u);
    for (size_t i : {1u, 2u}) {
        EXPECT_EQ(b[i].traffic[0].sent, 0) << i;
        EXPECT_EQ(b[i].errors[0].tec, 24) << i;
        EXPECT_TRUE(b[i].errors[0].read) << i;
    }
    // The bucket where the counter came down still shows where it stood at its start.
    EXPECT_EQ(b[3].errors[0].tec, 24);
    EXPECT_EQ(b[3].traffic[0].sent, 30);
}

TEST(TimeLine, TheHighestCountersAndWorstStateOfABucketAreKept) {
    TimeLine line;
    TimeLineSample s = after(100, 1);
    s.errors[1] = {130, 5, 2, true};  // error passive
    line.record(s);
    s.at_ns = 200;
    s.errors[1] = {40, 9, 1, true};
    line.record(s);
    s.at_ns = 300;
    s.errors[1] = {};  // a read that failed changes nothing
    line.record(s);
    const ErrorReading e = line.buckets()[0].errors[1];
    EXPECT_EQ(e.tec, 130);
    EXPECT_EQ(e.rec, 9);
    EXPECT_EQ(e.state, 2);
}

// A frame counted missing in one second that comes in the next: lost there,
// a negative loss here, and the buckets add up to the totals.
TEST(TimeLine, AFrameThatComesLateIsTakenBackWhereItCame) {
    TimeLine line;
    TimeLineSample s;
    s.at_ns = kSecond / 2;
    s.traffic[0] = {10, 9, 1, 0, 0, 0, 0};
    line.record(s);
    s.at_ns = kSecond + 1;
    s.traffic[0] = {20, 20, 0, 0, 1, 0, 0};
    line.record(s);
    const std::vector<TimeBucket> b = line.buckets();
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(b[0].traffic[0].lost, 1);
    EXPECT_EQ(b[1].traffic[0].lost, -1);
    EXPECT_EQ(b[1].traffic[0].reordered, 1);
}

// However long the run, at most kBuckets buckets of one width that doubles,
// each still adding up, and the sums equal to the last totals.
TEST(TimeLine, ALongRunStaysInItsBucketsAndAddsUp) {
    struct Case {
        uint64_t seconds;
        uint64_t width_s;
    };
    for (const Case c : {Case{120, 1}, Case{121, 2}, Case{240, 2}, Case{241, 4}, Case{3600, 32}, Case{86400, 1024}}) {
        TimeLine line;
        int64_t frames = 0;
        for (uint64_t t = 0; t < c.seconds; ++t)
            line.record(after(t * kSecond + kSecond / 2, frames += 7, int(t % 200)));
        const std::vector<TimeBucket> b = line.buckets();
        EXPECT_LE(b.size(), TimeLine::kBuckets) << c.seconds;
        EXPECT_EQ(line.width_ns(), c.width_s * kSecond) << c.seconds;
        EXPECT_EQ(total_sent(b), frames) << c.seconds;
        EXPECT_EQ(b.size(), (c.seconds + c.width_s - 1) / c.width_s) << c.seconds;
        for (size_t i = 0; i + 1 < b.size(); ++i) {
            EXPECT_EQ(b[i].to_ns - b[i].from_ns, c.width_s * kSecond) << c.seconds << " bucket " << i;
            EXPECT_EQ(b[i].to_ns, b[i + 1].from_ns);
        }
        // A merged bucket keeps the highest counter of the seconds it holds.
        if (c.width_s > 1) {
            EXPECT_EQ(b[0].errors[0].tec, std::min(int(c.width_s) - 1, 199)) << c.seconds;
        }
    }
}

TEST(TimeLine, WithoutSamplesThereAreNoBuckets) { EXPECT_TRUE(TimeLine().buckets().empty()); }

}  // namespace
}  // namespace traffic_check
