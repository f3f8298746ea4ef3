// The SocketCAN library through its twelve operations. The state checks run
// anywhere; the tests marked "on a CAN kernel" need CAN sockets and the two
// interfaces named in SOCKETCAN_TEST_PAIR (a vxcan pair: frames sent on one
// arrive on the other), and report themselves skipped without them. The
// kernel tests boot a kernel that has both and run this program there.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "device/device_library.h"
#include "device/error_codes.h"
#include "socketcan_device/can_link.h"

namespace {

using namespace std::chrono_literals;

// The bit rate is in bit/s and the sample point is a fraction of the bit, 0.875 for 87.5 %. The
// link layer's own tests write the same point as 875. The fields not named here are zero.
ChannelConfig config_at(uint32_t bitrate, double sample_point) {
    ChannelConfig config;
    std::memset(&config, 0, sizeof config);
    config.baudrate = bitrate;
    config.sample_point = sample_point;
    return config;
}

FrameRecord frame_with(uint32_t id, bool extended, bool remote, uint8_t length, uint8_t first_byte) {
    FrameRecord frame;
    std::memset(&frame, 0, sizeof frame);
    frame.id = id;
    frame.extern_flag = extended ? 1 : 0;
    frame.remote_flag = remote ? 1 : 0;
    frame.data_len = length;
    // The cast wraps at 256, so a first byte of 0xfe gives fe, ff, 00, 01 and so on.
    for (int i = 0; i < 8; ++i) frame.data[i] = static_cast<uint8_t>(first_byte + i);
    return frame;
}

// Opens a raw CAN socket and closes it again without binding it, so no interface need exist. A
// failure for whatever reason counts as no support.
bool kernel_has_can_sockets() {
    const int fd = socket(PF_CAN, SOCK_RAW | SOCK_CLOEXEC, CAN_RAW);
    if (fd < 0) return false;
    close(fd);
    return true;
}

// Every test starts and ends with the library released.
class SocketCanLibrary : public testing::Test {
protected:
    // GoogleTest runs this after a skipped or failed SetUp too. The result is ignored because a
    // test may have released the library already, and then the call reports that it is not
    // initialised.
    void TearDown() override {
        (void)PELAX_LibraryDeinit(1);
        // The environment belongs to the whole process: a setting left here would reach the next
        // test.
        unsetenv("PELAX_SOCKETCAN");
    }
};

TEST_F(SocketCanLibrary, EveryOperationBeforeInitIsRefused) {
    // The outputs start at 99, a value no call should leave, so a zero afterwards proves that the
    // refused call wrote it. A caller that ignores the code then sees no frames.
    uint32_t count = 99;
    int32_t result = 99;
    FrameRecord frame{};
    ErrorInfo errors{};
    BoardInfo board{};
    ChannelConfig config = config_at(500000, 0.875);
    EXPECT_EQ(PELAX_OpenDevice(1, 0, 0), pelax::kErrorNotInitialised);
    EXPECT_EQ(PELAX_ReadBoardInfo(1, 0, &board), pelax::kErrorNotInitialised);
    EXPECT_EQ(PELAX_InitCAN(1, 0, 0, &config), pelax::kErrorNotInitialised);
    EXPECT_EQ(PELAX_OpenCAN(1, 0, 0), pelax::kErrorNotInitialised);
    EXPECT_EQ(PELAX_GetReceiveCount(1, 0, 0, &count), pelax::kErrorNotInitialised);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(PELAX_Receive(1, 0, 0, &frame, 1, &result), pelax::kErrorNotInitialised);
    EXPECT_EQ(result, 0);
    // Set again because the receive call has just made it zero, which would hide a transmit that
    // writes nothing.
    result = 99;
    EXPECT_EQ(PELAX_Transmit(1, 0, 0, &frame, 1, &result), pelax::kErrorNotInitialised);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(PELAX_ReadErrorInfo(1, 0, 0, &errors), pelax::kErrorNotInitialised);
    EXPECT_EQ(PELAX_CloseCAN(1, 0, 0), pelax::kErrorNotInitialised);
    EXPECT_EQ(PELAX_CloseDevice(1, 0), pelax::kErrorNotInitialised);
    EXPECT_EQ(PELAX_LibraryDeinit(1), pelax::kErrorNotInitialised);
}

TEST_F(SocketCanLibrary, InitChecksKindAndState) {
    EXPECT_EQ(PELAX_LibraryInit(2), pelax::kErrorBadKind);
    EXPECT_EQ(PELAX_LibraryInit(1), 0);
    // A second init is refused, not counted, so a single deinit releases the library.
    EXPECT_EQ(PELAX_LibraryInit(1), pelax::kErrorWrongState);
    EXPECT_EQ(PELAX_OpenDevice(2, 0, 0), pelax::kErrorBadKind);
    EXPECT_EQ(PELAX_OpenDevice(1, 1, 0), pelax::kErrorNoSuchDevice);
    ChannelConfig config = config_at(500000, 0.875);
    // Both attempts to open a device above failed, so the channel call must find no open device.
    EXPECT_EQ(PELAX_InitCAN(1, 0, 0, &config), pelax::kErrorDeviceNotOpen);
    EXPECT_EQ(PELAX_LibraryDeinit(1), 0);
    EXPECT_EQ(PELAX_LibraryInit(1), 0);  // and again after the release
}

TEST_F(SocketCanLibrary, OpenDeviceSaysWhetherTheKernelHasCanSockets) {
    ASSERT_EQ(PELAX_LibraryInit(1), 0);
    // Only CAN sockets are needed at this point. An interface that does not exist is reported
    // later, when its channel is initialised.
    EXPECT_EQ(PELAX_OpenDevice(1, 0, 0), kernel_has_can_sockets() ? 0 : pelax::kErrorNoCanSupport);
}

// The state checks of the channel operations need an open device.
class OpenSocketCanDevice : public SocketCanLibrary {
protected:
    void SetUp() override {
        // The skip leaves SetUp at once and the test body is not run, so a kernel without CAN
        // sockets gives no false failures.
        if (!kernel_has_can_sockets()) GTEST_SKIP() << "this kernel has no CAN sockets";
        ASSERT_EQ(PELAX_LibraryInit(1), 0);
        ASSERT_EQ(PELAX_OpenDevice(1, 0, 0), 0);
    }
};

TEST_F(OpenSocketCanDevice, ChannelOperationsCheckTheirArguments) {
    ChannelConfig config = config_at(500000, 0.875);
    FrameRecord frame = frame_with(1, false, false, 8, 0);
    int32_t result = 99;
    uint32_t count = 99;
    // A device has channels 0 and 1; 2 and -1 are the nearest numbers outside.
    EXPECT_EQ(PELAX_InitCAN(1, 0, 2, &config), pelax::kErrorNoSuchChannel);
    EXPECT_EQ(PELAX_InitCAN(1, 0, -1, &config), pelax::kErrorNoSuchChannel);
    EXPECT_EQ(PELAX_InitCAN(1, 0, 0, nullptr), pelax::kErrorNullPointer);
    EXPECT_EQ(PELAX_ReadBoardInfo(1, 0, nullptr), pelax::kErrorNullPointer);
    EXPECT_EQ(PELAX_GetReceiveCount(1, 0, 0, nullptr), pelax::kErrorNullPointer);
    EXPECT_EQ(PELAX_Transmit(1, 0, 0, nullptr, 1, &result), pelax::kErrorNullPointer);
    EXPECT_EQ(PELAX_Transmit(1, 0, 0, &frame, 1, nullptr), pelax::kErrorNullPointer);
    // One frame record goes with each call, so a count of 2 is refused even with good pointers,
    // and the result still becomes 0.
    EXPECT_EQ(PELAX_Transmit(1, 0, 0, &frame, 2, &result), pelax::kErrorInvalidArgument);
    EXPECT_EQ(result, 0);
    // From here the arguments are good and the state decides. A channel must be initialised before
    // it can be opened, and opened before it can send or count.
    EXPECT_EQ(PELAX_OpenCAN(1, 0, 0), pelax::kErrorChannelNotInitialised);
    EXPECT_EQ(PELAX_Transmit(1, 0, 0, &frame, 1, &result), pelax::kErrorChannelNotStarted);
    EXPECT_EQ(PELAX_GetReceiveCount(1, 0, 1, &count), pelax::kErrorChannelNotStarted);
    EXPECT_EQ(count, 0u);
    // The refused open above left no trace: the channel still counts as never initialised.
    EXPECT_EQ(PELAX_CloseCAN(1, 0, 0), pelax::kErrorChannelNotInitialised);
}

TEST_F(OpenSocketCanDevice, MissingInterfaceIsNamedByItsCode) {
    // SetUp has initialised the library without a setting, so it is released first and started
    // again with the new names in place.
    ASSERT_EQ(PELAX_LibraryDeinit(1), 0);
    setenv("PELAX_SOCKETCAN", "nosuchcan0,nosuchcan1", 1);
    ASSERT_EQ(PELAX_LibraryInit(1), 0);
    // Opening the device succeeds although neither interface exists; the first channel call is the
    // one that finds out.
    ASSERT_EQ(PELAX_OpenDevice(1, 0, 0), 0);
    ChannelConfig config = config_at(500000, 0.875);
    EXPECT_EQ(PELAX_InitCAN(1, 0, 0, &config), pelax::kErrorNoSuchInterface);
    // A failed InitCAN leaves the channel uninitialised, so it cannot be opened afterwards.
    EXPECT_EQ(PELAX_OpenCAN(1, 0, 0), pelax::kErrorChannelNotInitialised);
}

// A PELAX_SOCKETCAN that cannot be taken refuses the device, on any kernel:
// the library never falls back to can0/can1 behind the operator's back,
// and no channel can be brought up.
TEST_F(SocketCanLibrary, ARefusedSettingRefusesTheDevice) {
    // In turn: one name, the same name twice, three names, and a slash in a name.
    for (const char* setting : {"lo", "vcan0,vcan0", "can0,can1,can2", "can0,bad/name"}) {
        SCOPED_TRACE(setting);
        setenv("PELAX_SOCKETCAN", setting, 1);
        // Init accepts even a bad setting; the refusal comes when the device is opened. It must be
        // the same code on a kernel without CAN sockets, so the setting has to be judged before
        // CAN support is.
        ASSERT_EQ(PELAX_LibraryInit(1), 0);
        EXPECT_EQ(PELAX_OpenDevice(1, 0, 0), pelax::kErrorBadSetting);
        ChannelConfig config = config_at(500000, 0.875);
        EXPECT_EQ(PELAX_InitCAN(1, 0, 0, &config), pelax::kErrorDeviceNotOpen);
        // Each round must release the library, or the init of the next would be in the wrong
        // state.
        EXPECT_EQ(PELAX_LibraryDeinit(1), 0);
    }
}

// On a CAN kernel, with the pair in SOCKETCAN_TEST_PAIR, both channels started.
class StartedPair : public SocketCanLibrary {
protected:
    void SetUp() override {
        const char* pair = std::getenv("SOCKETCAN_TEST_PAIR");
        if (pair == nullptr || !kernel_has_can_sockets()) {
            GTEST_SKIP() << "needs a CAN kernel and SOCKETCAN_TEST_PAIR=IF0,IF1 (a vxcan pair)";
        }
        pair_ = pair;
        // Split at the first comma: vxcan0,vxcan1 gives vxcan0 and vxcan1. Without a comma both
        // names become the whole text, and OpenDevice below then refuses the setting.
        name_[0] = pair_.substr(0, pair_.find(','));
        name_[1] = pair_.substr(pair_.find(',') + 1);
        // Read before the library touches the interfaces. The tests compare with this state and
        // use its index to reach the link behind the library's back.
        ASSERT_EQ(socketcan_device::read_link(name_[0], link_before_[0]), 0) << name_[0];
        ASSERT_EQ(socketcan_device::read_link(name_[1], link_before_[1]), 0) << name_[1];
        setenv("PELAX_SOCKETCAN", pair, 1);
        ASSERT_EQ(PELAX_LibraryInit(1), 0);
        ASSERT_EQ(PELAX_OpenDevice(1, 0, 0), 0);
        // Both ends have to be started, since a frame sent on one is received on the other.
        for (int32_t ch = 0; ch < 2; ++ch) {
            ChannelConfig config = config_at(1000000, 0.75);
            ASSERT_EQ(PELAX_InitCAN(1, 0, ch, &config), 0);
            ASSERT_EQ(PELAX_OpenCAN(1, 0, ch), 0);
        }
    }

    // Polls as the program's receive loop does until n frames wait (or the time is up).
    uint32_t wait_for_waiting(int32_t channel, uint32_t n, std::chrono::milliseconds patience = 5s) {
        // The result is the last count seen. It is below n if the time ran out, and may be above
        // n, so callers compare it themselves.
        uint32_t count = 0;
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (std::chrono::steady_clock::now() < deadline) {
            // An ASSERT cannot be used in a function that returns a value, so a failure is
            // recorded here and the polling goes on.
            EXPECT_EQ(PELAX_GetReceiveCount(1, 0, channel, &count), 0);
            if (count >= n) break;
            std::this_thread::sleep_for(1ms);
        }
        return count;
    }

    std::string pair_;
    std::string name_[2];
    socketcan_device::LinkStatus link_before_[2];
};

TEST_F(StartedPair, FramesCrossThePairUnchangedBothWays) {
    // Both identifier formats at their limits, remote frames and empty frames. Each starts its
    // data at another byte, so frames that arrive in the wrong order or mixed up are noticed.
    const std::vector<FrameRecord> frames = {frame_with(0, false, false, 8, 0x10),
        frame_with(0x7ff, false, false, 1, 0x20), frame_with(0x1fffffff, true, false, 8, 0x30),
        frame_with(0x123, false, true, 4, 0x40), frame_with(0x1abcdef, true, true, 0, 0x50),
        frame_with(0x55, false, false, 0, 0x60)};
    for (int32_t from = 0; from < 2; ++from) {
        const int32_t to = 1 - from;
        // Each frame is a copy, so the list stays as it was for the comparison after the receive.
        for (FrameRecord frame : frames) {
            int32_t result = 0;
            ASSERT_EQ(PELAX_Transmit(1, 0, from, &frame, 1, &result), 0);
            EXPECT_EQ(result, 1);
        }
        // The count must be equal, not just reached: a duplicated frame would make it seven
        // instead of six.
        ASSERT_EQ(wait_for_waiting(to, frames.size()), frames.size()) << "channel " << to;
        uint32_t on_sender = 99;
        EXPECT_EQ(PELAX_GetReceiveCount(1, 0, from, &on_sender), 0);
        EXPECT_EQ(on_sender, 0u) << "a channel does not receive its own frames";
        for (const FrameRecord& sent : frames) {
            FrameRecord got;
            // The record starts as 0xee bytes, so a field that the receive leaves unwritten does
            // not match by chance.
            std::memset(&got, 0xee, sizeof got);
            int32_t result = 0;
            ASSERT_EQ(PELAX_Receive(1, 0, to, &got, 1, &result), 0);
            ASSERT_EQ(result, 1);
            EXPECT_EQ(got.id, sent.id);
            EXPECT_EQ(got.extern_flag, sent.extern_flag);
            EXPECT_EQ(got.remote_flag, sent.remote_flag);
            EXPECT_EQ(got.data_len, sent.data_len);
            // A remote frame asks for data and carries none, so its bytes are not compared.
            if (sent.remote_flag == 0) {
                EXPECT_EQ(std::memcmp(got.data, sent.data, sent.data_len), 0);
            }
        }
        int32_t result = 99;
        FrameRecord none;
        // An empty queue is no error: the call returns 0 at once and the count of frames read says
        // 0.
        EXPECT_EQ(PELAX_Receive(1, 0, to, &none, 1, &result), 0);
        EXPECT_EQ(result, 0) << "nothing more waits";
    }
}

TEST_F(StartedPair, FloodingNeverBlocksAndLostFramesShowAsOverruns) {
    // The receiving side does not read: its socket buffer overflows.
    constexpr int kFrames = 5000;
    int accepted = 0;
    for (int i = 0; i < kFrames; ++i) {
        FrameRecord frame = frame_with(0x100, false, false, 8, static_cast<uint8_t>(i));
        int32_t result = 0;
        // The call must return 0 even when the frame finds no room. Then the result is 0 in place
        // of 1, and accepted counts just the frames the kernel took.
        ASSERT_EQ(PELAX_Transmit(1, 0, 0, &frame, 1, &result), 0);
        accepted += result;
    }
    EXPECT_GT(accepted, 0);
    uint32_t received = 0;
    for (;;) {
        // Everything sent is in the kernel by now; a quiet 200 ms means the end.
        const uint32_t waiting = wait_for_waiting(1, 1, received == 0 ? 5000ms : 200ms);
        if (waiting == 0) break;
        FrameRecord frame;
        int32_t result = 0;
        ASSERT_EQ(PELAX_Receive(1, 0, 1, &frame, 1, &result), 0);
        ASSERT_EQ(result, 1);
        ++received;
        // More frames than were sent would mean that reading does not use them up. Leaving here
        // keeps the loop from running without end, and the comparison below then fails.
        if (received > static_cast<uint32_t>(kFrames)) break;
    }
    ErrorInfo errors;
    ASSERT_EQ(PELAX_ReadErrorInfo(1, 0, 1, &errors), 0);
    // Fewer received than accepted proves that frames were lost.
    EXPECT_LT(received, static_cast<uint32_t>(accepted));
    EXPECT_GT(errors.overrun_count, 0);
    // Overruns may not exceed the frames lost: with 5000 accepted and 300 received, at most 4700.
    // The count may be lower, so equality is not asked for.
    EXPECT_LE(received + errors.overrun_count, static_cast<uint32_t>(accepted));
}

TEST_F(StartedPair, InterfaceTakenDownUnderTheLibraryGivesCodesNotHangs) {
    // The link goes down through the kernel directly, so the library still believes the channel is
    // started.
    ASSERT_EQ(socketcan_device::set_link_up(link_before_[0].index, false), 0);
    FrameRecord frame = frame_with(1, false, false, 8, 0);
    int32_t result = 99;
    // A link that is down has its own code, unlike a full queue, which returns 0 with nothing
    // sent.
    EXPECT_EQ(PELAX_Transmit(1, 0, 0, &frame, 1, &result), pelax::kErrorInterfaceDown);
    EXPECT_EQ(result, 0);
    ErrorInfo errors;
    EXPECT_EQ(PELAX_ReadErrorInfo(1, 0, 0, &errors), 0);
    // The channel must still close without an error, although its interface has changed under it.
    EXPECT_EQ(PELAX_CloseCAN(1, 0, 0), 0);
    // This test took the link down itself, so it puts back the state found before SetUp.
    ASSERT_EQ(socketcan_device::set_link_up(link_before_[0].index, link_before_[0].up), 0);
}

TEST_F(StartedPair, CloseLeavesTheInterfacesAsTheyWereFound) {
    socketcan_device::LinkStatus running;
    ASSERT_EQ(socketcan_device::read_link(name_[0], running), 0);
    // Shows that the channel had its interface up. Without this, an interface found down and never
    // brought up would pass the comparison below.
    EXPECT_TRUE(running.up);
    ASSERT_EQ(PELAX_CloseCAN(1, 0, 0), 0);
    ASSERT_EQ(PELAX_CloseCAN(1, 0, 1), 0);
    // Compared after both closes, so that closing the second channel cannot disturb the first
    // interface unseen.
    for (int ch = 0; ch < 2; ++ch) {
        socketcan_device::LinkStatus after;
        ASSERT_EQ(socketcan_device::read_link(name_[ch], after), 0);
        EXPECT_EQ(after.up, link_before_[ch].up) << name_[ch];
    }
}

TEST_F(StartedPair, BoardInfoNamesBothInterfaces) {
    BoardInfo board;
    ASSERT_EQ(PELAX_ReadBoardInfo(1, 0, &board), 0);
    EXPECT_EQ(board.can_Num, 2);
    // strnlen stops at the end of the array, so a name text that fills it without a terminator is
    // still read within bounds.
    const std::string type(board.str_hw_Type, strnlen(board.str_hw_Type, sizeof board.str_hw_Type));
    EXPECT_NE(type.find(name_[0]), std::string::npos) << type;
    EXPECT_NE(type.find(name_[1]), std::string::npos) << type;
}

}  // namespace
