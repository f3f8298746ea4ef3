// The virtual device through its twelve exported operations.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "device/device_library.h"
#include "device/error_codes.h"

namespace {

using namespace std::chrono_literals;

constexpr int32_t kKind = pelax::kKindCode;

// Zeroing first gives the fields not set here a known value, so a result depends on the rate and
// the sample point alone.
ChannelConfig config_for(uint32_t bitrate, double sample_point) {
    ChannelConfig config;
    std::memset(&config, 0, sizeof config);
    config.baudrate = bitrate;
    config.sample_point = sample_point;
    return config;
}

// A valid standard frame with identifier 0. The counter fills the first four of the eight data
// bytes in the host's byte order and the other four stay 0, which lets a receiver rebuild the
// frame from the counter and compare.
FrameRecord program_frame(uint32_t counter) {
    FrameRecord frame;
    std::memset(&frame, 0, sizeof frame);
    frame.data_len = 8;
    std::memcpy(frame.data, &counter, sizeof counter);
    return frame;
}

// How far the library is brought up before the call under test.
enum class Setup { nothing, initialised, device_open, channel0_initialised, channel0_started, closed_again };

// The states build on one another, each adding one call to the one before. closed_again runs to
// the end, which closes the device but leaves the library initialised. An ASSERT here only leaves
// this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop the test as well.
void bring_up(Setup setup) {
    if (setup == Setup::nothing) return;
    ASSERT_EQ(PELAX_LibraryInit(kKind), 0);
    if (setup == Setup::initialised) return;
    ASSERT_EQ(PELAX_OpenDevice(kKind, 0, 0), 0);
    if (setup == Setup::device_open) return;
    ChannelConfig config = config_for(1000000, 0.75);
    ASSERT_EQ(PELAX_InitCAN(kKind, 0, 0, &config), 0);
    if (setup == Setup::channel0_initialised) return;
    ASSERT_EQ(PELAX_OpenCAN(kKind, 0, 0), 0);
    if (setup == Setup::channel0_started) return;
    ASSERT_EQ(PELAX_CloseDevice(kKind, 0), 0);
}

class VirtualDevice : public testing::Test {
protected:
    // The library's state outlives a test, so it is taken down here even after a fatal failure;
    // otherwise the next PELAX_LibraryInit would answer kErrorWrongState. The code is ignored
    // because some tests never initialise the library or have already ended it.
    void TearDown() override { (void)PELAX_LibraryDeinit(kKind); }
};

// One row of the table: the state to reach, the call to make there and the code it must return.
// The call is a std::function so that rows with different arguments, or with several steps, fit
// the same type.
struct StateCase {
    const char* name;
    Setup setup;
    std::function<int32_t()> call;
    int32_t expected;
    friend void PrintTo(const StateCase& c, std::ostream* os) { *os << c.name; }
};

// Adds the parameter to the fixture through WithParamInterface. TestWithParam would bring in
// testing::Test a second time, and the shared TearDown is needed here.
class CallInState : public VirtualDevice, public testing::WithParamInterface<StateCase> {};

TEST_P(CallInState, ReturnsItsDocumentedCode) {
    ASSERT_NO_FATAL_FAILURE(bring_up(GetParam().setup));
    EXPECT_EQ(GetParam().call(), GetParam().expected);
}

// Sends one record and folds the check of the result word into the returned code. There is a
// single record behind the pointer, so a count above 1 is only for calls that must be refused.
int32_t transmit(int32_t channel, FrameRecord frame, int32_t count = 1) {
    // Starts at a value other than 0, so a failed call that leaves the word untouched is noticed.
    int32_t result = 7;
    const int32_t code = PELAX_Transmit(kKind, 0, channel, &frame, count, &result);
    if (code != 0 && result != 0) return -1;  // a failed call must zero its result word
    return code;
}

int32_t init_channel(int32_t channel, uint32_t bitrate, double sample_point = 0.875) {
    ChannelConfig config = config_for(bitrate, sample_point);
    return PELAX_InitCAN(kKind, 0, channel, &config);
}

// Starts from a frame that is otherwise valid, so the field changed is the only reason for a
// refusal.
FrameRecord with(std::function<void(FrameRecord&)> change) {
    FrameRecord frame = program_frame(1);
    change(frame);
    return frame;
}

using pelax::kErrorBadKind;
using pelax::kErrorBitTiming;
using pelax::kErrorChannelNotInitialised;
using pelax::kErrorChannelNotStarted;
using pelax::kErrorDeviceNotOpen;
using pelax::kErrorInvalidArgument;
using pelax::kErrorNoSuchChannel;
using pelax::kErrorNoSuchDevice;
using pelax::kErrorNotInitialised;
using pelax::kErrorNullPointer;
using pelax::kErrorWrongState;

// The rows follow the life of the library, from before its init to after its deinit. Several sit
// just past a limit: channels -1 and 2 around the valid 0 and 1, nine data bytes where eight fit,
// and 0x800, which is 2^11 and the first value too large for an 11-bit identifier. The rate
// 4294962296 is 2^32 - 5000 and must be refused instead of wrapping round to a usable one.
INSTANTIATE_TEST_SUITE_P(Cases, CallInState,
    testing::Values(StateCase{"open_device_before_init", Setup::nothing, [] { return PELAX_OpenDevice(kKind, 0, 0); },
                        kErrorNotInitialised},
        StateCase{
            "transmit_before_init", Setup::nothing, [] { return transmit(0, program_frame(1)); }, kErrorNotInitialised},
        StateCase{"init_with_bad_kind", Setup::nothing, [] { return PELAX_LibraryInit(4); }, kErrorBadKind},
        StateCase{"init_twice", Setup::initialised, [] { return PELAX_LibraryInit(kKind); }, kErrorWrongState},
        StateCase{
            "open_device_1", Setup::initialised, [] { return PELAX_OpenDevice(kKind, 1, 0); }, kErrorNoSuchDevice},
        StateCase{"board_info_before_open", Setup::initialised,
            [] {
                BoardInfo info;
                return PELAX_ReadBoardInfo(kKind, 0, &info);
            },
            kErrorDeviceNotOpen},
        StateCase{"board_info_null", Setup::device_open, [] { return PELAX_ReadBoardInfo(kKind, 0, nullptr); },
            kErrorNullPointer},
        StateCase{
            "open_device_twice", Setup::device_open, [] { return PELAX_OpenDevice(kKind, 0, 0); }, kErrorWrongState},
        StateCase{"init_channel_2", Setup::device_open, [] { return init_channel(2, 500000); }, kErrorNoSuchChannel},
        StateCase{
            "init_channel_minus_1", Setup::device_open, [] { return init_channel(-1, 500000); }, kErrorNoSuchChannel},
        StateCase{"init_null_config", Setup::device_open, [] { return PELAX_InitCAN(kKind, 0, 0, nullptr); },
            kErrorNullPointer},
        StateCase{"init_704_bit_per_s", Setup::device_open, [] { return init_channel(0, 704); }, kErrorBitTiming},
        StateCase{
            "init_wrapped_rate", Setup::device_open, [] { return init_channel(0, 4294962296u); }, kErrorBitTiming},
        StateCase{"start_before_init", Setup::device_open, [] { return PELAX_OpenCAN(kKind, 0, 1); },
            kErrorChannelNotInitialised},
        StateCase{"start_after_failed_init", Setup::device_open,
            [] { return init_channel(1, 0) == kErrorBitTiming ? PELAX_OpenCAN(kKind, 0, 1) : -1; },
            kErrorChannelNotInitialised},
        StateCase{"transmit_before_start", Setup::channel0_initialised, [] { return transmit(0, program_frame(1)); },
            kErrorChannelNotStarted},
        StateCase{"poll_before_start", Setup::channel0_initialised,
            [] {
                // The 9 must be overwritten with 0 even though the call fails; -1 reports that it
                // was not.
                uint32_t count = 9;
                const int32_t code = PELAX_GetReceiveCount(kKind, 0, 0, &count);
                return count == 0 ? code : -1;
            },
            kErrorChannelNotStarted},
        StateCase{"error_info_before_start", Setup::channel0_initialised,
            [] {
                ErrorInfo info;
                return PELAX_ReadErrorInfo(kKind, 0, 0, &info);
            },
            kErrorChannelNotStarted},
        StateCase{"start_twice", Setup::channel0_started, [] { return PELAX_OpenCAN(kKind, 0, 0); }, kErrorWrongState},
        StateCase{
            "init_while_started", Setup::channel0_started, [] { return init_channel(0, 500000); }, kErrorWrongState},
        StateCase{"transmit_two_frames", Setup::channel0_started, [] { return transmit(0, program_frame(1), 2); },
            kErrorInvalidArgument},
        StateCase{"transmit_nine_bytes", Setup::channel0_started,
            [] { return transmit(0, with([](FrameRecord& f) { f.data_len = 9; })); }, kErrorInvalidArgument},
        StateCase{"transmit_12_bit_standard_id", Setup::channel0_started,
            [] { return transmit(0, with([](FrameRecord& f) { f.id = 0x800; })); }, kErrorInvalidArgument},
        StateCase{"transmit_30_bit_extended_id", Setup::channel0_started,
            [] {
                return transmit(0, with([](FrameRecord& f) {
                    // The flag has to be set, or the identifier would already fail the 11-bit
                    // limit. 0x20000000 is 2^29, one more than the largest 29-bit identifier.
                    f.extern_flag = 1;
                    f.id = 0x20000000;
                }));
            },
            kErrorInvalidArgument},
        StateCase{"transmit_unknown_send_type", Setup::channel0_started,
            [] { return transmit(0, with([](FrameRecord& f) { f.send_type = 1; })); }, kErrorInvalidArgument},
        StateCase{"transmit_null_result", Setup::channel0_started,
            [] {
                // The frame and the count are valid, which leaves the null result pointer as the
                // only thing to refuse.
                FrameRecord frame = program_frame(1);
                return PELAX_Transmit(kKind, 0, 0, &frame, 1, nullptr);
            },
            kErrorNullPointer},
        StateCase{"receive_null_frame", Setup::channel0_started,
            [] {
                // Even with no frame to write to, the result word must go from 3 to 0.
                int32_t result = 3;
                const int32_t code = PELAX_Receive(kKind, 0, 0, nullptr, 1, &result);
                return result == 0 ? code : -1;
            },
            kErrorNullPointer},
        StateCase{"close_channel_not_initialised", Setup::channel0_started, [] { return PELAX_CloseCAN(kKind, 0, 1); },
            kErrorChannelNotInitialised},
        StateCase{"transmit_after_close_device", Setup::closed_again, [] { return transmit(0, program_frame(1)); },
            kErrorDeviceNotOpen},
        StateCase{
            "close_device_twice", Setup::closed_again, [] { return PELAX_CloseDevice(kKind, 0); }, kErrorDeviceNotOpen},
        StateCase{"error_info_after_deinit", Setup::channel0_started,
            [] {
                ErrorInfo info;
                // Deinit has to succeed with the device open and channel 0 started. If it fails,
                // -1 keeps that apart from the answer of the read that follows.
                if (PELAX_LibraryDeinit(kKind) != 0) return -1;
                return PELAX_ReadErrorInfo(kKind, 0, 0, &info);
            },
            kErrorNotInitialised}),
    [](const testing::TestParamInfo<StateCase>& info) { return std::string(info.param.name); });

TEST_F(VirtualDevice, DescribesItsBoard) {
    ASSERT_NO_FATAL_FAILURE(bring_up(Setup::device_open));
    BoardInfo info;
    // The fill makes bytes that the call leaves unwritten show up in the checks below.
    std::memset(&info, 0xAA, sizeof info);
    ASSERT_EQ(PELAX_ReadBoardInfo(kKind, 0, &info), 0);
    EXPECT_EQ(info.can_Num, 2);
    EXPECT_EQ(uint16_t{info.hw_Version}, 0x100);
    EXPECT_EQ(uint16_t{info.fw_Version}, 0x102);
    EXPECT_EQ(uint16_t{info.irq_Num}, 0);
    // strnlen keeps the search for the end of the text inside the field, even if no zero byte is
    // there.
    EXPECT_EQ(
        std::string(info.str_Serial_Num, strnlen(info.str_Serial_Num, sizeof info.str_Serial_Num)), "VCAN0000000001");
    EXPECT_EQ(std::string(info.str_hw_Type, strnlen(info.str_hw_Type, sizeof info.str_hw_Type)),
        "Virtual CAN bus, 2 channels");
    EXPECT_EQ(info.str_hw_Type[sizeof info.str_hw_Type - 1], 0);  // padded with zeros, not left as it was
}

// Polls until at least the wanted number of frames waits on the channel, for 10 s at most, and
// returns the last count, which may be higher or lower than wanted. A failing call ends the wait
// at once with 0.
uint32_t wait_for_frames(int32_t channel, uint32_t wanted) {
    uint32_t count = 0;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
        if (PELAX_GetReceiveCount(kKind, 0, channel, &count) != 0) return 0;
        if (count >= wanted) break;
        std::this_thread::sleep_for(1ms);
    }
    return count;
}

// Stops the bring-up at the open device, because the next step would give channel 0 a fixed rate
// instead of the caller's. Like bring_up, it asserts inside a helper and is called through
// ASSERT_NO_FATAL_FAILURE.
void start_both(uint32_t bitrate0, uint32_t bitrate1) {
    ASSERT_NO_FATAL_FAILURE(bring_up(Setup::device_open));
    ASSERT_EQ(init_channel(0, bitrate0), 0);
    ASSERT_EQ(init_channel(1, bitrate1), 0);
    ASSERT_EQ(PELAX_OpenCAN(kKind, 0, 0), 0);
    ASSERT_EQ(PELAX_OpenCAN(kKind, 0, 1), 0);
}

// A received frame is stamped with its end on the bus, counted from the
// receiving channel's zero, a moment of its OpenCAN: the time the program
// takes it plays no part. Each bound is read off the test's own clock
// around the calls, so a slow host widens them but cannot break them.
TEST_F(VirtualDevice, StampIsTheFramesEndOnTheBusFromTheChannelsStart) {
    using Clock = std::chrono::steady_clock;
    // duration_cast cuts off the fraction of a microsecond, which is why the lower bound below
    // gives away 1.
    const auto us = [](Clock::duration d) { return std::chrono::duration_cast<std::chrono::microseconds>(d).count(); };
    ASSERT_NO_FATAL_FAILURE(bring_up(Setup::device_open));
    ASSERT_EQ(init_channel(0, 125000), 0);
    ASSERT_EQ(init_channel(1, 125000), 0);
    ASSERT_EQ(PELAX_OpenCAN(kKind, 0, 0), 0);
    // Only the start of channel 1 is bracketed, since the receiving channel's zero is the one that
    // counts.
    const auto before_start = Clock::now();
    ASSERT_EQ(PELAX_OpenCAN(kKind, 0, 1), 0);
    const auto after_start = Clock::now();
    std::this_thread::sleep_for(20ms);  // the zero well before the frame
    const auto before_send = Clock::now();
    ASSERT_EQ(transmit(0, program_frame(1)), 0);
    const auto after_send = Clock::now();
    ASSERT_EQ(wait_for_frames(1, 1), 1u);
    std::this_thread::sleep_for(50ms);  // taken long after it ended
    FrameRecord frame;
    int32_t result = 0;
    ASSERT_EQ(PELAX_Receive(kKind, 0, 1, &frame, 1, &result), 0);
    ASSERT_EQ(result, 1);
    const auto after_receive = Clock::now();
    // An 8-byte base frame at 8 us a bit: 108 bits to the end of its end of
    // frame without stuff bits, 135 at most with them and the intermission.
    const int64_t stamp = frame.time_stamp;
    // The shortest possible time: the zero as late as after_start, the send as early as
    // before_send, and a frame of 108 bits, which is 864 us.
    EXPECT_GE(stamp, us(before_send - after_start) + 108 * 8 - 1) << "not its end on the bus";
    // The longest possible time: the zero as early as before_start, the send as late as
    // after_send, and 135 bits, which is 1080 us.
    EXPECT_LE(stamp, us(after_send - before_start) + 135 * 8) << "taken, not ended on the bus";
    // The frame was left waiting for 50 ms after it had arrived, so its stamp lies at least that
    // far before after_receive. Asking for 40 ms leaves a margin of 10 ms, and a stamp made when
    // the frame is taken would fail.
    EXPECT_LT(stamp, us(after_receive - before_start) - 40'000);
}

TEST_F(VirtualDevice, FramesSentOnOneChannelArriveOnTheOther) {
    ASSERT_NO_FATAL_FAILURE(start_both(500000, 500000));
    // The frames are handed over without waiting for the bus, so later ones have to queue behind
    // earlier ones and still arrive in order.
    for (uint32_t counter = 1; counter <= 5; ++counter) {
        FrameRecord frame = program_frame(counter);
        int32_t result = 0;
        ASSERT_EQ(PELAX_Transmit(kKind, 0, 0, &frame, 1, &result), 0);
        ASSERT_EQ(result, 1);
    }
    ASSERT_EQ(wait_for_frames(1, 5), 5u);

    // With 0 as the start, the first stamp must be above zero too. Later ones must strictly rise:
    // at 500 kbit/s a frame lasts at least 108 * 2 = 216 us, so two ends cannot share a
    // microsecond.
    uint32_t last_stamp = 0;
    for (uint32_t counter = 1; counter <= 5; ++counter) {
        FrameRecord frame;
        // Filled with a pattern so that the zeros expected in the identifier, the flag and the
        // reserved bytes must have been written by the call.
        std::memset(&frame, 0xEE, sizeof frame);
        int32_t result = 0;
        ASSERT_EQ(PELAX_Receive(kKind, 0, 1, &frame, 1, &result), 0);
        ASSERT_EQ(result, 1);
        const FrameRecord sent = program_frame(counter);
        EXPECT_EQ(std::memcmp(frame.data, sent.data, 8), 0) << "frame " << counter;
        EXPECT_EQ(uint32_t{frame.id}, 0u);
        EXPECT_EQ(frame.data_len, 8);
        EXPECT_EQ(frame.extern_flag, 0);
        EXPECT_EQ(frame.reserved[0] | frame.reserved[1] | frame.reserved[2] | frame.reserved[3], 0);
        EXPECT_GT(uint32_t{frame.time_stamp}, last_stamp);
        last_stamp = frame.time_stamp;
    }
    FrameRecord none;
    // An empty queue is no error: the call returns 0 and sets the result to 0, which the starting
    // 5 makes visible.
    int32_t result = 5;
    EXPECT_EQ(PELAX_Receive(kKind, 0, 1, &none, 1, &result), 0);
    EXPECT_EQ(result, 0);

    // A sender does not receive its own frames, so channel 0 has nothing waiting.
    uint32_t own = 9;
    ASSERT_EQ(PELAX_GetReceiveCount(kKind, 0, 0, &own), 0);
    EXPECT_EQ(own, 0u);
    ErrorInfo info;
    std::memset(&info, 0xFF, sizeof info);
    ASSERT_EQ(PELAX_ReadErrorInfo(kKind, 0, 0, &info), 0);
    EXPECT_EQ(info.send_error, 0);
    EXPECT_EQ(info.error_state, 0);
    EXPECT_EQ(info.last_error, 0);
}

// CAN adds 8 to the transmit error count for a failed attempt, so 16 of them reach 128, where a
// node becomes error passive. From there a missing acknowledgement no longer raises the count, so
// polling can find exactly 128 and not a climb towards bus-off.
TEST_F(VirtualDevice, ChannelsAtDifferentRatesReportTheErrorPassiveTransmitter) {
    ASSERT_NO_FATAL_FAILURE(start_both(500000, 250000));
    FrameRecord frame = program_frame(1);
    int32_t result = 0;
    ASSERT_EQ(PELAX_Transmit(kKind, 0, 0, &frame, 1, &result), 0);
    ErrorInfo info{};
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // The loop ends on the count or on the deadline; a count that never gets there fails in the
    // checks after it, not by hanging.
    while (std::chrono::steady_clock::now() < deadline && info.send_error < 128) {
        ASSERT_EQ(PELAX_ReadErrorInfo(kKind, 0, 0, &info), 0);
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(info.send_error, 128);
    EXPECT_EQ(info.error_state, 2);
    EXPECT_EQ(info.last_error, 1);
    ErrorInfo other{};
    ASSERT_EQ(PELAX_ReadErrorInfo(kKind, 0, 1, &other), 0);
    EXPECT_EQ(other.send_error, 0);
    // With 0 wanted, this is a single poll without waiting.
    EXPECT_EQ(wait_for_frames(1, 0), 0u);
}

// Deinit is called with the device open and both channels started. The second start_both can only
// succeed if none of that state is left, since opening or starting twice is refused with
// kErrorWrongState.
TEST_F(VirtualDevice, CanBeInitialisedAgainAfterDeinit) {
    ASSERT_NO_FATAL_FAILURE(start_both(1000000, 1000000));
    ASSERT_EQ(PELAX_LibraryDeinit(kKind), 0);
    EXPECT_EQ(PELAX_LibraryDeinit(kKind), kErrorNotInitialised);
    ASSERT_NO_FATAL_FAILURE(start_both(1000000, 1000000));
}

// The program's three threads at once, and the close sequence while they
// still call: every call either works or returns an error code.
TEST_F(VirtualDevice, SurvivesThreeThreadsAndACloseUnderThem) {
    ASSERT_NO_FATAL_FAILURE(start_both(1000000, 1000000));
    std::atomic<bool> stop{false};
    std::atomic<uint32_t> received{0};
    // Counts failures seen once closed is set, so that failures met while the close sequence is
    // still running need not be told apart.
    std::atomic<uint32_t> failed_after_close{0};
    std::atomic<bool> closed{false};

    std::thread receiver([&] {
        while (!stop.load()) {
            for (int32_t ch = 0; ch < 2; ++ch) {
                uint32_t count = 0;
                const int32_t code = PELAX_GetReceiveCount(kKind, 0, ch, &count);
                if (code != 0 && closed.load()) failed_after_close.fetch_add(1);
                // A failed poll leaves count at 0, so it ends here too and the loop goes on to the
                // other channel.
                if (count == 0) continue;
                FrameRecord frame;
                int32_t result = 0;
                if (PELAX_Receive(kKind, 0, ch, &frame, 1, &result) == 0 && result == 1) received.fetch_add(1);
            }
        }
    });
    std::thread sender([&] {
        for (uint32_t counter = 1; !stop.load(); ++counter) {
            for (int32_t ch = 0; ch < 2; ++ch) {
                FrameRecord frame = program_frame(counter);
                int32_t result = 0;
                (void)PELAX_Transmit(kKind, 0, ch, &frame, 1, &result);
            }
            // At 1 Mbit/s an 8-byte frame takes at most 135 us, so the two frames of a round need
            // about 270 us of each millisecond and the sender does not outrun the bus.
            std::this_thread::sleep_for(1ms);
        }
    });
    std::thread console([&] {
        while (!stop.load()) {
            // The values are not looked at: this thread is here to read the counters while the
            // others send, receive and close.
            ErrorInfo info;
            (void)PELAX_ReadErrorInfo(kKind, 0, 0, &info);
            (void)PELAX_ReadErrorInfo(kKind, 0, 1, &info);
            std::this_thread::sleep_for(2ms);
        }
    });

    // The close must come under running traffic, so it waits until 50 frames have made it through.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (received.load() < 50 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    // From the first thread to the joins the checks are EXPECT, not ASSERT. Leaving the test early
    // would destroy joinable threads, which ends the process, and the threads also hold references
    // to these locals.
    EXPECT_GE(received.load(), 50u);

    EXPECT_EQ(PELAX_CloseCAN(kKind, 0, 0), 0);
    EXPECT_EQ(PELAX_CloseCAN(kKind, 0, 1), 0);
    EXPECT_EQ(PELAX_CloseDevice(kKind, 0), 0);
    EXPECT_EQ(PELAX_LibraryDeinit(kKind), 0);
    // Set only after deinit has returned, so polls begun from now on must fail.
    closed.store(true);
    const auto after = std::chrono::steady_clock::now() + 10s;
    // Keeps the threads calling into the closed library until 100 polls have failed, which shows
    // that the calls return instead of hanging or crashing.
    while (failed_after_close.load() < 100 && std::chrono::steady_clock::now() < after) {
        std::this_thread::sleep_for(1ms);
    }
    stop.store(true);
    // The loops end on stop alone and ignore error codes, so the joins return although the library
    // is already down.
    receiver.join();
    sender.join();
    console.join();
    EXPECT_GE(failed_after_close.load(), 100u);
}

}  // namespace
