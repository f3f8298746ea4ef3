// The receive loop's and the sender's passes against the fake library.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "traffic/receive_loop.h"
#include "traffic/sender_thread.h"
#include "traffic/traffic_fixture.h"

using namespace traffic;

namespace {

using fake_device::Op;

uint32_t counter_of(const FrameRecord& frame) {
    uint32_t counter;
    std::memcpy(&counter, frame.data, sizeof counter);
    return counter;
}

// Counts the calls whose third argument is the channel. The size check leaves out calls recorded
// with fewer arguments, which have no such element to read.
int calls_of(Op op, int channel) {
    int n = 0;
    for (const auto& call : fake_device::calls()) {
        if (call.op == op && call.args.size() > 2 && call.args[2] == channel) ++n;
    }
    return n;
}

class ReceivePass : public TrafficTest {
protected:
    // The base set-up comes first, as its reset of the fake would otherwise undo the started
    // channels.
    void SetUp() override {
        TrafficTest::SetUp();
        fake_device::start_channels();
    }
    ReceiveChannel channels[2];
};

// Four passes fetch the 3 and 1 waiting frames. Channel 1 is still asked for its count in each
// pass, hence 4 count calls but only 1 receive.
TEST_F(ReceivePass, FetchesOneFramePerChannelPerPass) {
    fake_device::add_waiting_frames(0, 3);
    fake_device::add_waiting_frames(1, 1);
    receive_pass(channels);
    EXPECT_EQ(test_recv_count1.load(), 1u);
    EXPECT_EQ(test_recv_count2.load(), 1u);
    EXPECT_EQ(fake_device::waiting_frames(0), 2u);
    receive_pass(channels);
    receive_pass(channels);
    receive_pass(channels);
    EXPECT_EQ(test_recv_count1.load(), 3u);
    EXPECT_EQ(test_recv_count2.load(), 1u);
    // Nothing waiting: no receive is attempted.
    EXPECT_EQ(calls_of(Op::Receive, 0), 3);
    EXPECT_EQ(calls_of(Op::Receive, 1), 1);
    EXPECT_EQ(calls_of(Op::GetReceiveCount, 1), 4);
}

// The counter follows the result word, not the number of calls: with the words 0 and then 1, two
// receives raise it by one.
TEST_F(ReceivePass, AResultWordOfZeroCountsNothing) {
    fake_device::add_waiting_frames(0, 2);
    fake_device::script_receive_words(0, {0, 1});
    receive_pass(channels);
    EXPECT_EQ(test_recv_count1.load(), 0u);
    receive_pass(channels);
    EXPECT_EQ(test_recv_count1.load(), 1u);
    EXPECT_EQ(calls_of(Op::Receive, 0), 2);
}

TEST_F(ReceivePass, LoopEndsOnceTheDeviceIsClosed) {
    device_closed.store(1);
    run_receive_loop(channels);  // returns at once
    EXPECT_EQ(fake_device::calls().size(), 0u);
}

class SendPass : public TrafficTest {
protected:
    void SetUp() override {
        TrafficTest::SetUp();
        fake_device::start_channels();
        prepare_sender_channel(channels[0]);
        prepare_sender_channel(channels[1]);
    }
    SenderChannel channels[2];
};

TEST_F(SendPass, FramesCarryARisingCounterAndFixedBytes) {
    for (int i = 0; i < 3; ++i) send_pass(channels);
    for (int ch = 0; ch < 2; ++ch) {
        const auto sent = fake_device::transmitted(ch);
        ASSERT_EQ(sent.size(), 3u);
        for (uint32_t i = 0; i < 3; ++i) {
            EXPECT_EQ(counter_of(sent[i]), i + 1);
            uint8_t bytes[24];
            std::memcpy(bytes, &sent[i], sizeof bytes);
            for (int b = 0; b < 24; ++b) {
                // Bytes 12 to 15 hold the counter, which is checked above. Of the remaining bytes,
                // number 11 must be 8 and the others 0.
                if (b >= 12 && b < 16) continue;
                EXPECT_EQ(bytes[b], b == 11 ? 8 : 0) << "byte " << b;
            }
        }
    }
    EXPECT_EQ(test_send_count3.load(), 3u);
    EXPECT_EQ(test_send_count4.load(), 3u);
}

TEST_F(SendPass, AFrameNotSentIsNotCountedButKeepsItsNumber) {
    fake_device::script_transmit_words(1, {1, 0, 1});
    for (int i = 0; i < 3; ++i) send_pass(channels);
    EXPECT_EQ(test_send_count3.load(), 3u);
    EXPECT_EQ(test_send_count4.load(), 2u);
    const auto sent = fake_device::transmitted(1);
    // The fake records a frame even when its scripted word is 0, so three are listed though two
    // are counted. The third carries 3: the unsent frame used up number 2.
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(counter_of(sent[2]), 3u);
}

// The counter is raised before it goes into the frame, so 0xffffffff becomes 0 in unsigned
// arithmetic and that 0 is sent.
TEST_F(SendPass, CounterWrapsToZero) {
    channels[0].counter = 0xffffffffu;
    send_pass(channels);
    EXPECT_EQ(counter_of(fake_device::transmitted(0).at(0)), 0u);
}

TEST_F(TrafficTest, SenderThreadNumbersOnAcrossStopAndStart) {
    using namespace std::chrono_literals;
    fake_device::start_channels();
    std::thread sender(sender_thread);
    auto sent_on = [](int ch) { return fake_device::transmitted(ch).size(); };
    auto wait_for = [&](size_t n) {
        // Waits until both channels have n frames, or gives up after 2000 sleeps of 5 ms, at least
        // 10 seconds, so a stuck sender cannot hang the wait.
        for (int i = 0; i < 2000 && (sent_on(0) < n || sent_on(1) < n); ++i) std::this_thread::sleep_for(5ms);
    };

    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(sent_on(0), 0u) << "sending is off at start";
    send_enabled.store(1);
    wait_for(3);
    send_enabled.store(0);
    std::this_thread::sleep_for(50ms);  // lets a pass that began finish
    const size_t after_stop = sent_on(0);
    std::this_thread::sleep_for(50ms);
    // Checks made while the thread runs are EXPECTs: a failed ASSERT would return with the thread
    // still joinable, which terminates the program.
    EXPECT_EQ(sent_on(0), after_stop) << "nothing is sent while sending is off";
    send_enabled.store(1);
    wait_for(after_stop + 3);
    device_closed.store(1);
    sender.join();  // the thread ends by itself once the device is closed
    EXPECT_TRUE(sender_thread_ended());

    for (int ch = 0; ch < 2; ++ch) {
        const auto sent = fake_device::transmitted(ch);
        ASSERT_GE(sent.size(), after_stop + 3);
        // The frame at index i must carry i + 1 right across the pause, so a restart that began
        // again at 1 or skipped a number would fail here.
        for (size_t i = 0; i < sent.size(); ++i) EXPECT_EQ(counter_of(sent[i]), i + 1) << "channel " << ch;
    }
}

}  // namespace
