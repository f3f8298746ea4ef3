// Start-up output under library failures, against the fake library.
#include "traffic/device_bring_up.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "support/captured_file.h"
#include "traffic/traffic_fixture.h"

using namespace traffic;

namespace {

using fake_device::Op;

// The zeroing comes first for a reason: both text copies leave out the terminating NUL (7
// characters of the serial number, 15 of the type), so each text ends on a zero byte set
// beforehand.
BoardInfo sample_board() {
    BoardInfo info;
    std::memset(&info, 0, sizeof info);
    info.hw_Version = 0x1a2;
    info.fw_Version = 0x30;
    info.dr_Version = 0x4;
    info.in_Version = 0x5f;
    info.irq_Num = 0x11;
    info.can_Num = 2;
    std::memcpy(info.str_Serial_Num, "A1-0042", 7);
    std::memcpy(info.str_hw_Type, "Two-channel CAN", 15);
    return info;
}

// The lines follow the order of the report, not the order in which sample_board fills the fields.
// Numbers appear in lower-case hex without leading zeros, so 2 channels read as 0x2.
const char kBoardReport[] =
    "hw_Version:0x1a2\nfw_Version:0x30\ncan_Num:0x2\nstr_Serial_Num:A1-0042\n"
    "str_hw_Type:Two-channel CAN\ndr_Version:0x4\nin_Version:0x5f\nirq_Num:0x11\n";
// Expected when the board read fails. The test fills the record with 0xa5 beforehand, so zeros and
// empty texts can only appear if the record is cleared on the way.
const char kZeroReport[] =
    "hw_Version:0x0\nfw_Version:0x0\ncan_Num:0x0\nstr_Serial_Num:\n"
    "str_hw_Type:\ndr_Version:0x0\nin_Version:0x0\nirq_Num:0x0\n";

struct BringUpCase {
    const char* name;
    std::function<void()> script;  // the library's failures
    std::string expected;
    friend void PrintTo(const BringUpCase& c, std::ostream* os) { *os << c.name; }
};

class BringUp : public TrafficTest, public testing::WithParamInterface<BringUpCase> {};

// The output of the whole bring-up is compared as one string, so a missing, extra or displaced
// line fails the case just as wrong text does.
TEST_P(BringUp, PrintsEachLineInItsPlace) {
    fake_device::set_board_info(sample_board());
    GetParam().script();
    CapturedFile out;
    BoardInfo info;
    std::memset(&info, 0xa5, sizeof info);  // whatever the memory held before
    ChannelConfig config0{};
    config0.baudrate = 1000000;
    // A sample point is a fraction of one and is printed as a percentage: 0.75 becomes 75.0%, and
    // 0.8 below becomes 80.0%. The baud rates appear in no expected line.
    config0.sample_point = 0.75;
    ChannelConfig config1{};
    config1.baudrate = 800000;
    config1.sample_point = 0.8;

    open_device_and_report(info, out.get());
    bring_up_channel(0, config0, out.get());
    bring_up_channel(1, config1, out.get());
    EXPECT_EQ(out.take(), GetParam().expected);
}

// In these cases a failure stops nothing: the later steps still run and print. A failed start is
// reported twice; on channel 0 the sample-point line falls between the two reports, on channel 1
// it follows both. After a successful start the sample-point line comes before the single start
// line.
INSTANTIATE_TEST_SUITE_P(Failures, BringUp,
    testing::Values(BringUpCase{"AllSucceed", [] {},
                        std::string(kBoardReport) + "device0 can0 SamplePoint:75.0%\nstart device0 can0 is ok\n"
                                                    "device0 can1 SamplePoint:80.0%\nstart device0 can1 is ok\n"},
        BringUpCase{"EveryExaminedCallFails",
            [] {
                // The four calls get different codes, so the number in a line tells which result
                // it came from. Set without a channel, a result holds for both channels, as the
                // two init lines with 6 show.
                fake_device::set_result(Op::OpenDevice, 3);
                fake_device::set_result(Op::ReadBoardInfo, 4);
                fake_device::set_result(Op::InitCAN, 6);
                fake_device::set_result(Op::OpenCAN, 7);
            },
            std::string("open CAN device 0 is error ret:3\nread info is error ret:4\n") + kZeroReport +
                "init device0 can0 is error ret:6\n"
                "start device0 can0 is error ret:7\n"
                "device0 can0 SamplePoint:75.0%\n"
                "start 1 can0 is error ret:7\n"
                "init device0 can1 is error ret:6\n"
                "start device0 can1 is error ret:7\n"
                "start device0 can1 is error ret:7\n"
                "device0 can1 SamplePoint:80.0%\n"},
        BringUpCase{"Channel0StartFails", [] { fake_device::set_result(Op::OpenCAN, 5, 0); },
            std::string(kBoardReport) + "start device0 can0 is error ret:5\n"
                                        "device0 can0 SamplePoint:75.0%\n"
                                        "start 1 can0 is error ret:5\n"
                                        "device0 can1 SamplePoint:80.0%\nstart device0 can1 is ok\n"},
        BringUpCase{"Channel1StartFails", [] { fake_device::set_result(Op::OpenCAN, 5, 1); },
            std::string(kBoardReport) + "device0 can0 SamplePoint:75.0%\nstart device0 can0 is ok\n"
                                        "start device0 can1 is error ret:5\n"
                                        "start device0 can1 is error ret:5\n"
                                        "device0 can1 SamplePoint:80.0%\n"},
        BringUpCase{"Channel1InitFailsAlone", [] { fake_device::set_result(Op::InitCAN, -2, 1); },
            std::string(kBoardReport) + "device0 can0 SamplePoint:75.0%\nstart device0 can0 is ok\n"
                                        "init device0 can1 is error ret:-2\n"
                                        // Not initialised, the channel does not start: the
                                        // contract's code, as every library gives it.
                                        "start device0 can1 is error ret:7\nstart device0 can1 is error ret:7\n"
                                        "device0 can1 SamplePoint:80.0%\n"},
        BringUpCase{"FailedBoardReadShowsZeros", [] { fake_device::set_result(Op::ReadBoardInfo, 9); },
            std::string("read info is error ret:9\n") + kZeroReport +
                "device0 can0 SamplePoint:75.0%\nstart device0 can0 is ok\n"
                "device0 can1 SamplePoint:80.0%\nstart device0 can1 is ok\n"}),
    [](const testing::TestParamInfo<BringUpCase>& info) { return std::string(info.param.name); });

// The recorded calls are compared as a whole list, so an added, dropped or swapped call fails.
// Channel 0 is initialised and opened before channel 1 is touched; the third number in the channel
// calls is the channel.
TEST_F(TrafficTest, BringUpCallsTheLibraryInOrder) {
    CapturedFile out;
    BoardInfo info;
    ChannelConfig config{};
    open_device_and_report(info, out.get());
    bring_up_channel(0, config, out.get());
    bring_up_channel(1, config, out.get());
    EXPECT_EQ(fake_device::call_names(),
        (std::vector<std::string>{"LibraryInit(1)", "OpenDevice(1,0,0)", "ReadBoardInfo(1,0)", "InitCAN(1,0,0)",
            "OpenCAN(1,0,0)", "InitCAN(1,0,1)", "OpenCAN(1,0,1)"}));
}

// As a percentage 0.875 has a non-zero decimal, 87.5. The 75.0 and 80.0 of the cases above would
// not show whether that digit is computed or merely printed as 0.
TEST_F(TrafficTest, SamplePointLineShowsOneDecimal) {
    CapturedFile out;
    ChannelConfig config{};
    config.sample_point = 0.875;
    fake_device::open_device();
    bring_up_channel(0, config, out.get());
    EXPECT_EQ(out.take(), "device0 can0 SamplePoint:87.5%\nstart device0 can0 is ok\n");
}

}  // namespace
