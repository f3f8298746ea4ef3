// Three virtual devices through the twelve exported operations, as a
// station sees them: PELAX_VIRTUAL_DEVICES=3, faults named for devices 1
// and 2, and both logs. The library reads its settings at its first call,
// so main() sets them before any test runs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "can/candump_log.h"
#include "device/device_library.h"
#include "device/error_codes.h"
#include "support/read_file.h"

namespace {

using namespace std::chrono_literals;

constexpr int32_t kKind = pelax::kKindCode;
constexpr int kDevices = 3;
// Device 2's channel 1 loses every second frame; device 1's channel 0
// reads its error information with code 16.
constexpr char kFaults[] = "drop:1:2@2,ReadErrorInfo:0=16@1";

std::string log_path(const char* what) {
    return testing::TempDir() + "several_devices_" + what + "_" + std::to_string(getpid()) + ".log";
}

const std::string bus_log = log_path("bus");
const std::string trace = log_path("trace");

class SeveralDevices : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(PELAX_LibraryInit(kKind), 0);
        for (int32_t device = 0; device < kDevices; ++device) {
            ASSERT_EQ(PELAX_OpenDevice(kKind, device, 0), 0) << "device " << device;
            for (int ch = 0; ch < pelax::kChannelCount; ++ch) {
                ChannelConfig config;
                std::memset(&config, 0, sizeof config);
                config.baudrate = 1000000;
                config.sample_point = 0.75;
                ASSERT_EQ(PELAX_InitCAN(kKind, device, ch, &config), 0);
                ASSERT_EQ(PELAX_OpenCAN(kKind, device, ch), 0);
            }
        }
    }
    void TearDown() override { (void)PELAX_LibraryDeinit(kKind); }

    // Sends `count` frames with the identifier base + K on channel 0 of each
    // device K, and returns how many each device's channel 1 received, once
    // devices 0 and 1 (which lose none) have them all: the buses run at one
    // rate, so device 2's frames are then complete too.
    static std::map<int32_t, int> exchange(uint32_t base, int count) {
        for (int32_t device = 0; device < kDevices; ++device) {
            for (int i = 0; i < count; ++i) {
                FrameRecord frame;
                std::memset(&frame, 0, sizeof frame);
                frame.id = base + static_cast<uint32_t>(device);
                frame.data_len = 1;
                frame.data[0] = static_cast<uint8_t>(i);
                int32_t result = 0;
                EXPECT_EQ(PELAX_Transmit(kKind, device, 0, &frame, 1, &result), 0);
                EXPECT_EQ(result, 1);
            }
        }
        std::map<int32_t, int> received;
        const auto take = [&](int32_t device) {
            FrameRecord frame;
            int32_t result = 0;
            while (PELAX_Receive(kKind, device, 1, &frame, 1, &result) == 0 && result == 1) {
                EXPECT_EQ(frame.id, base + static_cast<uint32_t>(device)) << "device " << device;
                ++received[device];
            }
        };
        for (const auto deadline = std::chrono::steady_clock::now() + 10s;
             (received[0] < count || received[1] < count) && std::chrono::steady_clock::now() < deadline;) {
            take(0);
            take(1);
            std::this_thread::sleep_for(1ms);
        }
        take(2);
        return received;
    }
};

TEST_F(SeveralDevices, EachBoardHasItsOwnSerialAndChannelNames) {
    const char* const serials[kDevices] = {"VCAN0000000001", "VCAN0000000002", "VCAN0000000003"};
    const char* const types[kDevices] = {"Virtual CAN bus, 2 channels", "Virtual CAN bus, 2 channels: can2, can3",
        "Virtual CAN bus, 2 channels: can4, can5"};
    for (int32_t device = 0; device < kDevices; ++device) {
        BoardInfo info;
        ASSERT_EQ(PELAX_ReadBoardInfo(kKind, device, &info), 0);
        EXPECT_EQ(std::string(info.str_Serial_Num, strnlen(info.str_Serial_Num, sizeof info.str_Serial_Num)),
            serials[device]);
        EXPECT_EQ(std::string(info.str_hw_Type, strnlen(info.str_hw_Type, sizeof info.str_hw_Type)), types[device]);
        EXPECT_EQ(info.can_Num, 2);
    }
}

TEST_F(SeveralDevices, AFaultActsOnTheDeviceItNamesOnly) {
    const std::map<int32_t, int> received = exchange(0x100, 6);
    EXPECT_EQ(received.at(0), 6);
    EXPECT_EQ(received.at(1), 6);
    EXPECT_EQ(received.at(2), 3) << "device 2's channel 1 loses every second frame";
    for (int32_t device = 0; device < kDevices; ++device) {
        ErrorInfo info;
        EXPECT_EQ(PELAX_ReadErrorInfo(kKind, device, 0, &info), device == 1 ? pelax::kErrorSystem : 0)
            << "device " << device;
        EXPECT_EQ(PELAX_ReadErrorInfo(kKind, device, 1, &info), 0) << "device " << device;
    }
}

// The bus log names device K's channels can(2K) and can(2K+1); the trace
// shows each call's device among its arguments, and a frame's channel as the
// bus log names it. A close writes both out.
TEST_F(SeveralDevices, TheLogsSayWhichDeviceEachLineIsOf) {
    exchange(0x300, 4);
    ErrorInfo info;
    EXPECT_EQ(PELAX_ReadErrorInfo(kKind, 1, 0, &info), pelax::kErrorSystem);
    ASSERT_EQ(PELAX_CloseDevice(kKind, 2), 0);
    std::map<int, int> lines_of;  // N of canN: lines of this test's frames
    std::istringstream lines(read_file(bus_log));
    for (std::string line; std::getline(lines, line);) {
        const auto entry = can::parse_candump_line(line);
        ASSERT_TRUE(entry.has_value()) << line;
        if ((entry->frame.id & 0xF00) == 0x300) {
            EXPECT_EQ(entry->channel, 2 * static_cast<int>(entry->frame.id & 0xFF)) << line;
            ++lines_of[entry->channel];
        }
    }
    EXPECT_EQ(lines_of, (std::map<int, int>{{0, 4}, {2, 4}, {4, 4}}));
    const std::string calls = read_file(trace);
    for (const char* seen : {"PELAX_OpenDevice(1,2,0) = 0", "PELAX_Transmit(1,1,0,1) = 0 result=1", ") can2 301#",
             "PELAX_Receive(1,1,1,1) = 0 result=1 (", ") can3 301#", ") can5 302#", "PELAX_ReadErrorInfo(1,1,0) = 16",
             "PELAX_CloseDevice(1,2) = 0"}) {
        EXPECT_NE(calls.find(seen), std::string::npos) << seen;
    }
}

}  // namespace

int main(int argc, char** argv) {
    setenv("PELAX_VIRTUAL_DEVICES", std::to_string(kDevices).c_str(), 1);
    setenv("PELAX_FAULTS", kFaults, 1);
    setenv("PELAX_BUS_LOG", bus_log.c_str(), 1);
    setenv("PELAX_TRACE", trace.c_str(), 1);
    testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    std::remove(bus_log.c_str());
    std::remove(trace.c_str());
    return status;
}
