/*
 * Replays timed reads of error counters through ErrorReport and compares each answer, flattened to
 * one line of text, with the line expected. A story holds one fault setting and its reads in time
 * order. One ErrorReport serves the whole story, so what an earlier read did, such as clearing the
 * counts, carries over to the later ones.
 */
#include "virtual_device/error_report_faults.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace virtual_device {
namespace {

constexpr uint64_t kMs = 1'000'000;

// std::to_string prints even a byte-sized field as decimal digits, and one string lets a single
// mismatch show all six fields.
std::string text(const ErrorInfo& e) {
    return "state " + std::to_string(e.error_state) + " last " + std::to_string(e.last_error) + " tec " +
           std::to_string(e.send_error) + " rec " + std::to_string(e.receive_error) + " overruns " +
           std::to_string(e.overrun_count) + " bus_offs " + std::to_string(e.bus_off_count);
}

// last_error is fixed at 2, so the 5 that the passive fault reports stands out from a value passed
// through. receive_error stays 0, so a reported 140 can come from the fault alone.
ErrorInfo truth(uint8_t state, uint8_t tec, uint16_t overruns, uint16_t bus_offs) {
    ErrorInfo e{};
    e.error_state = state;
    e.send_error = tec;
    e.last_error = 2;
    e.overrun_count = overruns;
    e.bus_off_count = bus_offs;
    return e;
}

struct Read {
    uint64_t at_ns;
    ErrorInfo truth;
    std::string reported;
};

struct ReportStory {
    const char* name;
    ErrorReportFaults faults;
    std::vector<Read> reads;
    friend void PrintTo(const ReportStory& s, std::ostream* os) { *os << s.name; }
};

class ErrorReports : public testing::TestWithParam<ReportStory> {};

// The order of the reads matters. In ClearedOnRead the read at 0 reports 5 overruns, so a true 8
// at 2 ms is reported as 8 - 5 = 3.
TEST_P(ErrorReports, ShowTheFaultForItsTimeAndTheTruthOtherwise) {
    ErrorReport report;
    for (const Read& r : GetParam().reads) {
        EXPECT_EQ(text(report.reported(GetParam().faults, r.truth, r.at_ns)), r.reported) << r.at_ns;
    }
}

// A fault's time excludes its end: with 1000 ms set, the read at 999 ms still shows the fault and
// the one at 1000 ms shows the truth.
INSTANTIATE_TEST_SUITE_P(Stories, ErrorReports,
    testing::Values(ReportStory{"NoFault", {},
                        {{0, truth(0, 3, 1, 0), "state 0 last 2 tec 3 rec 0 overruns 1 bus_offs 0"},
                            {5 * kMs, truth(1, 100, 1, 0), "state 1 last 2 tec 100 rec 0 overruns 1 bus_offs 0"}}},
        ReportStory{"PassiveForItsTime", {1000, 0, false},
            {{10 * kMs, truth(0, 0, 0, 0), "state 2 last 5 tec 0 rec 140 overruns 0 bus_offs 0"},
                {999 * kMs, truth(0, 0, 0, 0), "state 2 last 5 tec 0 rec 140 overruns 0 bus_offs 0"},
                {1000 * kMs, truth(0, 0, 0, 0), "state 0 last 2 tec 0 rec 0 overruns 0 bus_offs 0"}}},
        // A channel already worse than the fault stays as bad as it is.
        ReportStory{"PassiveNeverHidesBusOff", {1000, 0, false},
            {{10 * kMs, truth(3, 255, 0, 1), "state 3 last 5 tec 255 rec 140 overruns 0 bus_offs 1"}}},
        ReportStory{"BusOffStateWithTheCountUnchanged", {0, 200, false},
            {{0, truth(0, 0, 0, 4), "state 3 last 2 tec 0 rec 0 overruns 0 bus_offs 4"},
                {200 * kMs, truth(0, 0, 0, 4), "state 0 last 2 tec 0 rec 0 overruns 0 bus_offs 4"}}},
        ReportStory{"ClearedOnRead", {0, 0, true},
            {{0, truth(0, 0, 5, 1), "state 0 last 2 tec 0 rec 0 overruns 5 bus_offs 1"},
                {kMs, truth(0, 0, 5, 1), "state 0 last 2 tec 0 rec 0 overruns 0 bus_offs 0"},
                {2 * kMs, truth(0, 0, 8, 3), "state 0 last 2 tec 0 rec 0 overruns 3 bus_offs 2"},
                {3 * kMs, truth(0, 0, 8, 3), "state 0 last 2 tec 0 rec 0 overruns 0 bus_offs 0"}}}),
    [](const testing::TestParamInfo<ReportStory>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace virtual_device
