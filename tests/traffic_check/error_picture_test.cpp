#include "traffic_check/error_picture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace traffic_check {
namespace {

struct Reading {
    uint8_t state;
    uint8_t last_error;
    uint16_t overruns;
    uint8_t rec;
    uint8_t tec;
    uint16_t bus_offs;
};

ErrorInfo info(const Reading& r) {
    ErrorInfo e{};
    e.error_state = r.state;
    e.last_error = r.last_error;
    e.overrun_count = r.overruns;
    e.receive_error = r.rec;
    e.send_error = r.tec;
    e.bus_off_count = r.bus_offs;
    return e;
}

std::string text(const ChannelErrorResult& e) {
    const auto fall = [](const CountFall& f) {
        return f.fell ? std::to_string(f.from) + ">" + std::to_string(f.to) : std::string("-");
    };
    return "tec " + std::to_string(e.highest_tec) + "/" + std::to_string(e.final_tec) + " rec " +
           std::to_string(e.highest_rec) + "/" + std::to_string(e.final_rec) + " state " +
           std::to_string(e.worst_state) + " passive_last " + std::to_string(e.passive_last_error) + " bus_offs " +
           std::to_string(e.bus_offs) + " fell " + fall(e.bus_off_fall) + " overruns " + std::to_string(e.overruns) +
           " fell " + fall(e.overrun_fall);
}

// The readings of a rate, the first at its start and the last at its end.
struct PictureStory {
    const char* name;
    std::vector<Reading> readings;
    std::string picture;
    friend void PrintTo(const PictureStory& s, std::ostream* os) { *os << s.name; }
};

class ErrorPictures : public testing::TestWithParam<PictureStory> {};

TEST_P(ErrorPictures, KeepTheWorstAndCountOnlyRises) {
    const std::vector<Reading>& r = GetParam().readings;
    ErrorPicture picture;
    picture.start(info(r.front()));
    for (size_t i = 1; i + 1 < r.size(); ++i) picture.add(info(r[i]));
    picture.finish(info(r.back()));
    EXPECT_EQ(text(picture.result()), GetParam().picture);
}

INSTANTIATE_TEST_SUITE_P(Stories, ErrorPictures,
    testing::Values(PictureStory{"Quiet", {{0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}},
                        "tec 0/0 rec 0/0 state 0 passive_last 0 bus_offs 0 fell - overruns 0 fell -"},
        // Counts from before the rate are not the rate's.
        PictureStory{"CountsFromBefore", {{0, 0, 7, 0, 0, 3}, {0, 0, 9, 0, 0, 3}, {0, 0, 9, 0, 0, 4}},
            "tec 0/0 rec 0/0 state 0 passive_last 0 bus_offs 1 fell - overruns 2 fell -"},
        // REC in error passive for a while, the cause named then; the
        // last error at the end says nothing of it.
        PictureStory{"ReceiveCounterPassive",
            {{0, 0, 0, 0, 0, 0}, {2, 5, 0, 140, 0, 0}, {2, 5, 0, 140, 0, 0}, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}},
            "tec 0/0 rec 140/0 state 2 passive_last 5 bus_offs 0 fell - overruns 0 fell -"},
        // A last error while merely warning is not the passive one's cause.
        PictureStory{"WarningErrorIsNoPassiveCause", {{0, 0, 0, 0, 0, 0}, {1, 2, 0, 0, 100, 0}, {0, 0, 0, 0, 0, 0}},
            "tec 100/0 rec 0/0 state 1 passive_last 0 bus_offs 0 fell - overruns 0 fell -"},
        // The state says bus-off though the count stays.
        PictureStory{"BusOffByStateOnly", {{0, 0, 0, 0, 0, 0}, {3, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}},
            "tec 0/0 rec 0/0 state 3 passive_last 0 bus_offs 0 fell - overruns 0 fell -"},
        // Cleared on read: each rise counts, the first fall is noted, no
        // difference wraps.
        PictureStory{"ClearedOnRead",
            {{0, 0, 5, 0, 0, 0}, {0, 0, 0, 0, 0, 1}, {0, 0, 2, 0, 0, 0}, {0, 0, 0, 0, 0, 1}, {0, 0, 1, 0, 0, 0}},
            "tec 0/0 rec 0/0 state 0 passive_last 0 bus_offs 2 fell 1>0 overruns 3 fell 5>0"},
        PictureStory{"ResetAtTheEnd", {{0, 0, 65535, 0, 0, 65535}, {0, 0, 0, 0, 0, 0}},
            "tec 0/0 rec 0/0 state 0 passive_last 0 bus_offs 0 fell 65535>0 overruns 0 fell 65535>0"}),
    [](const testing::TestParamInfo<PictureStory>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace traffic_check
