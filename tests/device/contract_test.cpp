// The device contract (device/device_library.h, device/call_checks.h,
// device/channel_state.h) as one table: each call, from a given stage of
// bring-up, and the code every device library must give it. Built once per
// library: the virtual device, the SocketCAN library and the tests' fake,
// each with its ContractLibrary (contract_library.h).
// Where a library cannot reach a stage here (the SocketCAN library without
// CAN sockets or without its interfaces), the rows from that stage skip; the
// kernel tests run them on a vxcan pair.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "contract_library.h"
#include "device/device_library.h"
#include "device/error_codes.h"

namespace {

using namespace pelax;

// How far the library is brought up before the call.
enum class Stage { fresh, initialised, device_open, channels_initialised, channels_started };

const char* stage_name(Stage stage) {
    static const char* const kNames[] = {
        "fresh", "initialised", "device_open", "channels_initialised", "channels_started"};
    return kNames[static_cast<int>(stage)];
}

// What the call left in its outputs, for the rows that look.
struct Outputs {
    int32_t result = -1;  // Receive's and Transmit's result word
    uint32_t count = 99;  // GetReceiveCount's count
};

struct ContractCase {
    const char* name;
    Stage stage;
    std::function<int32_t(Outputs&)> call;
    int32_t code;
    friend void PrintTo(const ContractCase& c, std::ostream* os) { *os << c.name << " from " << stage_name(c.stage); }
};

ChannelConfig config_500k() {
    ChannelConfig config;
    std::memset(&config, 0, sizeof config);
    config.baudrate = 500000;
    config.sample_point = 0.875;
    return config;
}

FrameRecord data_frame() {
    FrameRecord frame;
    std::memset(&frame, 0, sizeof frame);
    frame.id = 0x123;
    frame.data_len = 2;
    return frame;
}

class Contract : public testing::TestWithParam<ContractCase> {
protected:
    void SetUp() override { kLibraryUnderTest.reset(); }
    void TearDown() override { (void)PELAX_LibraryDeinit(kKindCode); }

    // Brings the library to the stage. A step that fails fails the row, or
    // skips it in a library that may skip.
    void reach(Stage stage) {
        const auto step = [](const char* what, int32_t code) {
            if (code == 0) return true;
            skip_or_fail(what, code);
            return false;
        };
        bool reached = stage < Stage::initialised || step("PELAX_LibraryInit", PELAX_LibraryInit(kKindCode));
        if (reached && stage >= Stage::device_open) {
            reached = step("PELAX_OpenDevice", PELAX_OpenDevice(kKindCode, kDeviceIndex, 0));
        }
        for (int ch = 0; ch < kChannelCount && reached && stage >= Stage::channels_initialised; ++ch) {
            ChannelConfig config = config_500k();
            reached = step("PELAX_InitCAN", PELAX_InitCAN(kKindCode, kDeviceIndex, ch, &config));
        }
        for (int ch = 0; ch < kChannelCount && reached && stage >= Stage::channels_started; ++ch) {
            reached = step("PELAX_OpenCAN", PELAX_OpenCAN(kKindCode, kDeviceIndex, ch));
        }
        reached_ = reached;
    }

    static void skip_or_fail(const char* what, int32_t code) {
        if (kLibraryUnderTest.may_skip) GTEST_SKIP() << what << " gives " << code << " here";
        ADD_FAILURE() << what << " gives " << code;
    }

    bool reached_ = false;
};

TEST_P(Contract, EveryLibraryGivesTheSameCode) {
    const ContractCase& c = GetParam();
    reach(c.stage);
    if (!reached_) return;  // skipped or failed, with the step that did not go
    Outputs out;
    EXPECT_EQ(c.call(out), c.code);
    if (c.code != 0) {
        // A failed call leaves its outputs at 0 where it was given them.
        if (out.result != -1) {
            EXPECT_EQ(out.result, 0) << "the result word of a failed call";
        }
        if (out.count != 99) {
            EXPECT_EQ(out.count, 0u) << "the count of a failed call";
        }
    }
}

constexpr int32_t K = kKindCode;
constexpr int32_t D = kDeviceIndex;

// The first index the library does not offer; where the test cannot know
// how many it offers, the last index there is.
int32_t past_the_last() {
    const int devices = kLibraryUnderTest.device_count();
    return devices > 0 ? devices : INT32_MAX;
}

int32_t init_can(int32_t kind, int32_t device, int32_t channel) {
    ChannelConfig config = config_500k();
    return PELAX_InitCAN(kind, device, channel, &config);
}

int32_t receive(int32_t channel, bool frame, bool result, int32_t count, Outputs& out) {
    FrameRecord record;
    return PELAX_Receive(K, D, channel, frame ? &record : nullptr, count, result ? &out.result : nullptr);
}

int32_t transmit(int32_t channel, FrameRecord record, bool frame, bool result, int32_t count, Outputs& out) {
    return PELAX_Transmit(K, D, channel, frame ? &record : nullptr, count, result ? &out.result : nullptr);
}

FrameRecord with(uint8_t length, uint32_t id = 0x123, uint8_t extended = 0) {
    FrameRecord frame = data_frame();
    frame.data_len = length;
    frame.id = id;
    frame.extern_flag = extended;
    return frame;
}

using S = Stage;

INSTANTIATE_TEST_SUITE_P(Calls, Contract,
    testing::Values(
        // The library.
        ContractCase{"LibraryInit", S::fresh, [](Outputs&) { return PELAX_LibraryInit(K); }, 0},
        ContractCase{"LibraryInitWrongKind", S::fresh, [](Outputs&) { return PELAX_LibraryInit(2); }, kErrorBadKind},
        ContractCase{
            "LibraryInitTwice", S::initialised, [](Outputs&) { return PELAX_LibraryInit(K); }, kErrorWrongState},
        ContractCase{
            "LibraryDeinitFresh", S::fresh, [](Outputs&) { return PELAX_LibraryDeinit(K); }, kErrorNotInitialised},
        ContractCase{
            "LibraryDeinitWrongKind", S::initialised, [](Outputs&) { return PELAX_LibraryDeinit(0); }, kErrorBadKind},
        ContractCase{"LibraryDeinitClosesEverything", S::channels_started,
            [](Outputs&) { return PELAX_LibraryDeinit(K) != 0 ? -1 : PELAX_OpenCAN(K, D, 0); }, kErrorNotInitialised},
        // The device.
        ContractCase{
            "OpenDeviceFresh", S::fresh, [](Outputs&) { return PELAX_OpenDevice(K, D, 0); }, kErrorNotInitialised},
        ContractCase{
            "OpenDeviceWrongKind", S::initialised, [](Outputs&) { return PELAX_OpenDevice(3, D, 0); }, kErrorBadKind},
        ContractCase{"OpenDeviceNoSuchDevice", S::initialised,
            [](Outputs&) { return PELAX_OpenDevice(K, past_the_last(), 0); }, kErrorNoSuchDevice},
        ContractCase{
            "OpenDeviceTwice", S::device_open, [](Outputs&) { return PELAX_OpenDevice(K, D, 0); }, kErrorWrongState},
        ContractCase{"ReadBoardInfoDeviceClosed", S::initialised,
            [](Outputs&) {
                BoardInfo info;
                return PELAX_ReadBoardInfo(K, D, &info);
            },
            kErrorDeviceNotOpen},
        ContractCase{"ReadBoardInfoNull", S::device_open, [](Outputs&) { return PELAX_ReadBoardInfo(K, D, nullptr); },
            kErrorNullPointer},
        ContractCase{"ReadBoardInfo", S::device_open,
            [](Outputs&) {
                BoardInfo info;
                return PELAX_ReadBoardInfo(K, D, &info);
            },
            0},
        ContractCase{"CloseDeviceNoSuchDevice", S::device_open, [](Outputs&) { return PELAX_CloseDevice(K, -1); },
            kErrorNoSuchDevice},
        ContractCase{"CloseDeviceNotOpen", S::initialised, [](Outputs&) { return PELAX_CloseDevice(K, D); },
            kErrorDeviceNotOpen},
        ContractCase{"CloseDeviceClosesTheChannels", S::channels_started,
            [](Outputs&) {
                return PELAX_CloseDevice(K, D) != 0 ? -1 : PELAX_OpenDevice(K, D, 0) != 0 ? -2 : PELAX_OpenCAN(K, D, 1);
            },
            kErrorChannelNotInitialised},
        // A channel's arguments and its states.
        ContractCase{
            "InitCANDeviceClosed", S::initialised, [](Outputs&) { return init_can(K, D, 0); }, kErrorDeviceNotOpen},
        ContractCase{
            "InitCANNoSuchChannel", S::device_open, [](Outputs&) { return init_can(K, D, 2); }, kErrorNoSuchChannel},
        ContractCase{
            "InitCANNegativeChannel", S::device_open, [](Outputs&) { return init_can(K, D, -1); }, kErrorNoSuchChannel},
        ContractCase{
            "InitCANWrongKindBeforeChannel", S::device_open, [](Outputs&) { return init_can(9, D, 7); }, kErrorBadKind},
        ContractCase{
            "InitCANNull", S::device_open, [](Outputs&) { return PELAX_InitCAN(K, D, 0, nullptr); }, kErrorNullPointer},
        ContractCase{
            "InitCANAgainReplacesTheSetting", S::channels_initialised, [](Outputs&) { return init_can(K, D, 1); }, 0},
        ContractCase{
            "InitCANStarted", S::channels_started, [](Outputs&) { return init_can(K, D, 0); }, kErrorWrongState},
        ContractCase{"OpenCANNotInitialised", S::device_open, [](Outputs&) { return PELAX_OpenCAN(K, D, 0); },
            kErrorChannelNotInitialised},
        ContractCase{"OpenCAN", S::channels_initialised, [](Outputs&) { return PELAX_OpenCAN(K, D, 1); }, 0},
        ContractCase{
            "OpenCANStarted", S::channels_started, [](Outputs&) { return PELAX_OpenCAN(K, D, 1); }, kErrorWrongState},
        ContractCase{"CloseCANNotInitialised", S::device_open, [](Outputs&) { return PELAX_CloseCAN(K, D, 1); },
            kErrorChannelNotInitialised},
        ContractCase{
            "CloseCANInitialised", S::channels_initialised, [](Outputs&) { return PELAX_CloseCAN(K, D, 0); }, 0},
        ContractCase{"CloseCANNeedsInitAgain", S::channels_started,
            [](Outputs&) { return PELAX_CloseCAN(K, D, 0) != 0 ? -1 : PELAX_OpenCAN(K, D, 0); },
            kErrorChannelNotInitialised},
        // The frame and counter operations.
        ContractCase{"GetReceiveCountNotStarted", S::channels_initialised,
            [](Outputs& o) { return PELAX_GetReceiveCount(K, D, 0, &o.count); }, kErrorChannelNotStarted},
        ContractCase{"GetReceiveCountNoSuchChannel", S::channels_started,
            [](Outputs& o) { return PELAX_GetReceiveCount(K, D, 5, &o.count); }, kErrorNoSuchChannel},
        ContractCase{"GetReceiveCountNull", S::channels_started,
            [](Outputs&) { return PELAX_GetReceiveCount(K, D, 0, nullptr); }, kErrorNullPointer},
        ContractCase{"GetReceiveCount", S::channels_started,
            [](Outputs& o) { return PELAX_GetReceiveCount(K, D, 1, &o.count); }, 0},
        ContractCase{"ReceiveNotStarted", S::device_open, [](Outputs& o) { return receive(0, true, true, 1, o); },
            kErrorChannelNotStarted},
        ContractCase{"ReceiveNullFrame", S::channels_started, [](Outputs& o) { return receive(0, false, true, 1, o); },
            kErrorNullPointer},
        ContractCase{"ReceiveNullResult", S::channels_started, [](Outputs& o) { return receive(0, true, false, 1, o); },
            kErrorNullPointer},
        ContractCase{"ReceiveCountNotOne", S::channels_started, [](Outputs& o) { return receive(0, true, true, 2, o); },
            kErrorInvalidArgument},
        ContractCase{"ReceiveNothingWaiting", S::channels_started,
            [](Outputs& o) { return receive(0, true, true, 1, o) != 0 ? -1 : o.result; }, 0},
        ContractCase{"TransmitNotStarted", S::channels_initialised,
            [](Outputs& o) { return transmit(1, data_frame(), true, true, 1, o); }, kErrorChannelNotStarted},
        ContractCase{"TransmitNull", S::channels_started,
            [](Outputs& o) { return transmit(1, data_frame(), false, true, 1, o); }, kErrorNullPointer},
        ContractCase{"TransmitCountZero", S::channels_started,
            [](Outputs& o) { return transmit(1, data_frame(), true, true, 0, o); }, kErrorInvalidArgument},
        ContractCase{"TransmitNineBytes", S::channels_started,
            [](Outputs& o) { return transmit(1, with(9), true, true, 1, o); }, kErrorInvalidArgument},
        ContractCase{"TransmitTwelveBitIdentifier", S::channels_started,
            [](Outputs& o) { return transmit(1, with(2, 0x800), true, true, 1, o); }, kErrorInvalidArgument},
        ContractCase{"TransmitThirtyBitIdentifier", S::channels_started,
            [](Outputs& o) { return transmit(1, with(2, 0x20000000, 1), true, true, 1, o); }, kErrorInvalidArgument},
        ContractCase{"Transmit", S::channels_started,
            [](Outputs& o) {
                if (const int32_t code = transmit(0, with(8, 0x1ABCDEF, 1), true, true, 1, o)) return code;
                return o.result == 1 ? 0 : -1;  // taken
            },
            0},
        ContractCase{"ReadErrorInfoNotStarted", S::channels_initialised,
            [](Outputs&) {
                ErrorInfo info;
                return PELAX_ReadErrorInfo(K, D, 0, &info);
            },
            kErrorChannelNotStarted},
        ContractCase{"ReadErrorInfoNull", S::channels_started,
            [](Outputs&) { return PELAX_ReadErrorInfo(K, D, 0, nullptr); }, kErrorNullPointer},
        ContractCase{"ReadErrorInfo", S::channels_started,
            [](Outputs&) {
                ErrorInfo info;
                return PELAX_ReadErrorInfo(K, D, 1, &info);
            },
            0}),
    [](const testing::TestParamInfo<ContractCase>& info) { return std::string(info.param.name); });

// What the time stamp promises, for the libraries that carry a frame from
// one channel to the other (the fake does not): the receive time on the
// host's monotonic clock, counted from a moment of the receiving channel's
// OpenCAN, whenever the frame is taken. The bounds are the test's own
// readings of that clock around the calls, so a slow host only widens them.
TEST(ContractTimeStamp, TheReceiveTimeFromTheChannelsStartNotWhenTaken) {
    using Clock = std::chrono::steady_clock;
    using namespace std::chrono_literals;
    if (!kLibraryUnderTest.carries_frames)
        GTEST_SKIP() << "this library carries no frame from one channel to the other";
    const auto us = [](Clock::duration d) { return std::chrono::duration_cast<std::chrono::microseconds>(d).count(); };
    (void)PELAX_LibraryDeinit(K);
    ASSERT_EQ(PELAX_LibraryInit(K), 0);
    int32_t code = PELAX_OpenDevice(K, D, 0);
    for (int ch = 0; ch < kChannelCount && code == 0; ++ch) code = init_can(K, D, ch);
    if (code == 0) code = PELAX_OpenCAN(K, D, 0);
    const auto before_start = Clock::now();
    if (code == 0) code = PELAX_OpenCAN(K, D, 1);
    const auto after_start = Clock::now();
    if (code != 0) {
        (void)PELAX_LibraryDeinit(K);
        if (kLibraryUnderTest.may_skip) GTEST_SKIP() << "bring-up gives " << code << " here";
        FAIL() << "bring-up gives " << code;
    }
    std::this_thread::sleep_for(20ms);
    FrameRecord sent = with(8, 0x321);
    int32_t result = 0;
    const auto before_send = Clock::now();
    ASSERT_EQ(PELAX_Transmit(K, D, 0, &sent, 1, &result), 0);
    const auto after_send = Clock::now();
    ASSERT_EQ(result, 1);
    uint32_t waiting = 0;
    for (const auto deadline = Clock::now() + 10s; waiting == 0 && Clock::now() < deadline;) {
        ASSERT_EQ(PELAX_GetReceiveCount(K, D, 1, &waiting), 0);
        if (waiting == 0) std::this_thread::sleep_for(1ms);
    }
    ASSERT_EQ(waiting, 1u);
    std::this_thread::sleep_for(50ms);  // taken long after it came
    FrameRecord received;
    ASSERT_EQ(PELAX_Receive(K, D, 1, &received, 1, &result), 0);
    ASSERT_EQ(result, 1);
    const auto after_receive = Clock::now();
    EXPECT_EQ(uint32_t{received.id}, 0x321u);
    // At 500 kbit/s an 8-byte frame is on the bus for 270 us at most; the
    // count is whole microseconds, truncated.
    const int64_t stamp = received.time_stamp;
    EXPECT_GE(stamp, us(before_send - after_start) - 1) << "before the frame was sent";
    EXPECT_LE(stamp, us(after_send - before_start) + 270) << "not the time the frame came";
    EXPECT_LT(stamp, us(after_receive - before_start) - 40'000) << "the time it was taken";
    (void)PELAX_LibraryDeinit(K);
}

// Several devices: each index past the last is no such device in every
// call; each device opens, closes and carries frames on its own.
class ContractDevices : public testing::Test {
protected:
    void SetUp() override {
        kLibraryUnderTest.reset();
        devices_ = kLibraryUnderTest.device_count();
        ASSERT_EQ(PELAX_LibraryInit(K), 0);
    }
    void TearDown() override { (void)PELAX_LibraryDeinit(K); }

    // Opens the device and starts both its channels; the first code that is
    // not 0.
    static int32_t bring_up(int32_t device) {
        int32_t code = PELAX_OpenDevice(K, device, 0);
        for (int ch = 0; ch < kChannelCount && code == 0; ++ch) code = init_can(K, device, ch);
        for (int ch = 0; ch < kChannelCount && code == 0; ++ch) code = PELAX_OpenCAN(K, device, ch);
        return code;
    }

    // Brings up every device; false, with the row skipped or failed, where
    // one does not come up.
    bool bring_up_all() {
        for (int32_t device = 0; device < devices_; ++device) {
            if (const int32_t code = bring_up(device)) {
                const std::string what = "bringing up device " + std::to_string(device);
                if (kLibraryUnderTest.may_skip) {
                    skipped_ = true;
                    return false;
                }
                ADD_FAILURE() << what << " gives " << code;
                return false;
            }
        }
        return true;
    }

    int devices_ = 0;
    bool skipped_ = false;
};

struct DeviceCall {
    const char* name;
    std::function<int32_t(int32_t device, Outputs&)> call;
};

const DeviceCall kDeviceCalls[] = {
    {"OpenDevice", [](int32_t d, Outputs&) { return PELAX_OpenDevice(K, d, 0); }},
    {"ReadBoardInfo",
        [](int32_t d, Outputs&) {
            BoardInfo info;
            return PELAX_ReadBoardInfo(K, d, &info);
        }},
    {"InitCAN", [](int32_t d, Outputs&) { return init_can(K, d, 0); }},
    {"OpenCAN", [](int32_t d, Outputs&) { return PELAX_OpenCAN(K, d, 1); }},
    {"GetReceiveCount", [](int32_t d, Outputs& o) { return PELAX_GetReceiveCount(K, d, 0, &o.count); }},
    {"Receive",
        [](int32_t d, Outputs& o) {
            FrameRecord record;
            return PELAX_Receive(K, d, 1, &record, 1, &o.result);
        }},
    {"Transmit",
        [](int32_t d, Outputs& o) {
            FrameRecord record = data_frame();
            return PELAX_Transmit(K, d, 0, &record, 1, &o.result);
        }},
    {"ReadErrorInfo",
        [](int32_t d, Outputs&) {
            ErrorInfo info;
            return PELAX_ReadErrorInfo(K, d, 1, &info);
        }},
    {"CloseCAN", [](int32_t d, Outputs&) { return PELAX_CloseCAN(K, d, 0); }},
    {"CloseDevice", [](int32_t d, Outputs&) { return PELAX_CloseDevice(K, d); }},
};

// Whether or not the devices before it are open and running.
TEST_F(ContractDevices, AnIndexNotOfferedIsNoSuchDeviceInEveryCall) {
    std::vector<int32_t> indexes = {-1, INT32_MIN, INT32_MAX};
    if (devices_ > 0) indexes.insert(indexes.end(), {devices_, devices_ + 1});
    for (const bool running : {false, true}) {
        if (running && !bring_up_all()) break;
        for (const int32_t device : indexes) {
            for (const DeviceCall& c : kDeviceCalls) {
                SCOPED_TRACE(std::string(c.name) + " on device " + std::to_string(device) +
                             (running ? ", every device running" : ", none open"));
                Outputs out;
                EXPECT_EQ(c.call(device, out), kErrorNoSuchDevice);
                if (out.result != -1) {
                    EXPECT_EQ(out.result, 0) << "the result word of a failed call";
                }
                if (out.count != 99) {
                    EXPECT_EQ(out.count, 0u) << "the count of a failed call";
                }
            }
        }
    }
    if (skipped_) GTEST_SKIP() << "a device does not come up here; the indexes not offered were checked";
}

TEST_F(ContractDevices, EachDeviceOpensAndClosesOnItsOwn) {
    if (devices_ < 2) GTEST_SKIP() << "the library offers " << devices_ << " devices here (0: not known)";
    const int32_t last = devices_ - 1;
    const int32_t opened = PELAX_OpenDevice(K, last, 0);
    if (opened != 0 && kLibraryUnderTest.may_skip) GTEST_SKIP() << "PELAX_OpenDevice gives " << opened << " here";
    ASSERT_EQ(opened, 0);
    BoardInfo info;
    EXPECT_EQ(PELAX_ReadBoardInfo(K, 0, &info), kErrorDeviceNotOpen) << "opening the last opened device 0";
    EXPECT_EQ(init_can(K, 0, 0), kErrorDeviceNotOpen);
    EXPECT_EQ(PELAX_ReadBoardInfo(K, last, &info), 0);
    EXPECT_EQ(PELAX_CloseDevice(K, last), 0);
    if (!bring_up_all()) {
        if (skipped_) GTEST_SKIP() << "a device's channels do not come up here";
        return;
    }
    // Closing one device leaves every other one running.
    ASSERT_EQ(PELAX_CloseDevice(K, 0), 0);
    EXPECT_EQ(PELAX_ReadBoardInfo(K, 0, &info), kErrorDeviceNotOpen);
    for (int32_t device = 1; device < devices_; ++device) {
        SCOPED_TRACE("device " + std::to_string(device) + " after device 0 closed");
        uint32_t waiting = 99;
        EXPECT_EQ(PELAX_GetReceiveCount(K, device, 0, &waiting), 0);
        ErrorInfo error;
        EXPECT_EQ(PELAX_ReadErrorInfo(K, device, 1, &error), 0);
        EXPECT_EQ(PELAX_OpenCAN(K, device, 1), kErrorWrongState) << "still started";
    }
    // Opened again, device 0 starts afresh: its channels need InitCAN.
    ASSERT_EQ(PELAX_OpenDevice(K, 0, 0), 0);
    EXPECT_EQ(PELAX_OpenCAN(K, 0, 0), kErrorChannelNotInitialised);
}

// The devices' serial numbers, where they have one, tell them apart.
TEST_F(ContractDevices, EachDeviceHasItsOwnSerialNumber) {
    if (devices_ < 2) GTEST_SKIP() << "the library offers " << devices_ << " devices here (0: not known)";
    std::vector<std::string> serials;
    for (int32_t device = 0; device < devices_; ++device) {
        const int32_t opened = PELAX_OpenDevice(K, device, 0);
        if (opened != 0 && kLibraryUnderTest.may_skip) GTEST_SKIP() << "PELAX_OpenDevice gives " << opened << " here";
        ASSERT_EQ(opened, 0) << "device " << device;
        BoardInfo info;
        ASSERT_EQ(PELAX_ReadBoardInfo(K, device, &info), 0) << "device " << device;
        const std::string serial(info.str_Serial_Num, strnlen(info.str_Serial_Num, sizeof info.str_Serial_Num));
        if (serial.empty()) continue;
        EXPECT_EQ(std::count(serials.begin(), serials.end(), serial), 0) << "device " << device << ": " << serial;
        serials.push_back(serial);
    }
}

// A frame sent on one device arrives on that device's other channel only,
// and a device closed stops no other from carrying frames. A link the
// library has just brought up may lose the first frames (a vxcan pair found
// down did, in the kernel tests), so each device sends again every 10 ms
// until its other channel has one; every frame a channel takes must be its
// own device's.
TEST_F(ContractDevices, FramesStayOnTheirDevice) {
    using namespace std::chrono_literals;
    if (!kLibraryUnderTest.carries_frames)
        GTEST_SKIP() << "this library carries no frame from one channel to the other";
    if (devices_ < 2) GTEST_SKIP() << "the library offers " << devices_ << " devices here (0: not known)";
    if (!bring_up_all()) {
        if (skipped_) GTEST_SKIP() << "a device's channels do not come up here";
        return;
    }
    using Received = std::vector<std::vector<uint32_t>>;  // per device and channel: 2 * device + channel
    const auto at = [](int32_t device, int channel) {
        return static_cast<size_t>(device) * kChannelCount + static_cast<size_t>(channel);
    };
    // Devices from `first` send base + K on `sender`; what every channel of
    // theirs took.
    const auto exchange = [this, &at](int32_t first, int sender, uint32_t base) {
        Received ids(static_cast<size_t>(devices_) * kChannelCount);
        const auto all_came = [&] {
            for (int32_t device = first; device < devices_; ++device) {
                if (ids[at(device, 1 - sender)].empty()) return false;
            }
            return true;
        };
        const auto take_waiting = [&] {
            for (int32_t device = first; device < devices_; ++device) {
                for (int ch = 0; ch < kChannelCount; ++ch) {
                    FrameRecord frame;
                    int32_t result = 0;
                    while (PELAX_Receive(K, device, ch, &frame, 1, &result) == 0 && result == 1)
                        ids[at(device, ch)].push_back(frame.id);
                }
            }
        };
        for (const auto deadline = std::chrono::steady_clock::now() + 10s;
             !all_came() && std::chrono::steady_clock::now() < deadline;) {
            for (int32_t device = first; device < devices_; ++device) {
                if (!ids[at(device, 1 - sender)].empty()) continue;
                FrameRecord frame = with(1, base + static_cast<uint32_t>(device));
                int32_t result = 0;
                EXPECT_EQ(PELAX_Transmit(K, device, sender, &frame, 1, &result), 0) << "device " << device;
            }
            std::this_thread::sleep_for(10ms);
            take_waiting();
        }
        std::this_thread::sleep_for(50ms);  // a frame that crossed would have come by now
        take_waiting();
        return ids;
    };
    const auto expect_own_frames_only = [this, &at](const Received& ids, int32_t first, int sender, uint32_t base) {
        for (int32_t device = first; device < devices_; ++device) {
            SCOPED_TRACE("device " + std::to_string(device) + (first > 0 ? ", device 0 closed" : ""));
            const std::vector<uint32_t>& got = ids[at(device, 1 - sender)];
            EXPECT_FALSE(got.empty()) << "no frame came";
            EXPECT_EQ(std::count(got.begin(), got.end(), base + static_cast<uint32_t>(device)),
                static_cast<std::ptrdiff_t>(got.size()))
                << "a frame of another device came";
            EXPECT_EQ(ids[at(device, sender)], std::vector<uint32_t>{}) << "the sender took frames";
        }
    };
    expect_own_frames_only(exchange(0, 0, 0x100), 0, 0, 0x100);
    ASSERT_EQ(PELAX_CloseDevice(K, 0), 0);
    expect_own_frames_only(exchange(1, 1, 0x200), 1, 1, 0x200);
}

}  // namespace
