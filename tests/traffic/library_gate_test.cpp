// No library call overlaps or follows the close sequence.
#include "traffic/library_gate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "traffic/console_thread.h"
#include "traffic/receive_loop.h"
#include "traffic/sender_thread.h"
#include "traffic/recorded_output.h"
#include "traffic/traffic_fixture.h"

using namespace traffic;

namespace {

using namespace std::chrono_literals;

// A call that was never made gets the index one past the end, so the less-than check below fails
// when the transmit is missing from the record.
size_t index_of(const std::vector<std::string>& calls, const std::string& call) {
    for (size_t i = 0; i < calls.size(); ++i) {
        if (calls[i] == call) return i;
    }
    return calls.size();
}

TEST_F(TrafficTest, CloseWaitsForThePassUnderWay) {
    // Asserted before the closer thread exists: an assertion that returns early while a
    // std::thread is still joinable would end the whole program.
    ASSERT_TRUE(library_pass_begin());
    std::thread closer(library_close);
    std::this_thread::sleep_for(50ms);  // the close is now waiting, or would have run
    FrameRecord frame{};
    int32_t word = 0;
    PELAX_Transmit(1, 0, 0, &frame, 1, &word);
    library_pass_end();
    closer.join();

    const auto calls = fake_device::call_names();
    EXPECT_LT(index_of(calls, "Transmit(1,0,0,1)"), index_of(calls, "CloseCAN(1,0,0)"));
    EXPECT_EQ(calls.back(), "LibraryDeinit(1)");
    EXPECT_TRUE(library_closed());
}

TEST_F(TrafficTest, NoPassIsAdmittedAfterTheClose) {
    library_close();
    EXPECT_FALSE(library_pass_begin());
    ReceiveChannel receive[2];
    fake_device::add_waiting_frames(0, 1);
    receive_pass(receive);
    SenderChannel send[2];
    prepare_sender_channel(send[0]);
    prepare_sender_channel(send[1]);
    send_pass(send);
    EXPECT_EQ(fake_device::call_names().back(), "LibraryDeinit(1)");
    // These are the four close calls alone, so neither pass reached the library, although a frame
    // was waiting on channel 0.
    EXPECT_EQ(fake_device::calls().size(), 4u);
    EXPECT_EQ(test_recv_count1.load(), 0u);
}

// The three threads as the program runs them, closed while busy: the close
// calls come last and in order, whatever the timing.
TEST_F(TrafficTest, CloseWhileReceivingAndSendingIsLast) {
    for (int round = 0; round < 20; ++round) {
        // Called by hand in each round, because the previous round left the gate closed and its
        // calls in the record.
        SetUp();
        fake_device::add_waiting_frames(0, 1000000);
        fake_device::add_waiting_frames(1, 1000000);
        std::atomic<bool> stop_sender{false};
        ReceiveChannel receive[2];
        std::thread receiver([&] { run_receive_loop(receive); });
        // This loop does not watch for the close, so it goes on trying passes until it is told to
        // stop, after the receiver has ended. Those late attempts must leave no call behind the
        // close sequence.
        std::thread sender([&] {
            SenderChannel send[2];
            prepare_sender_channel(send[0]);
            prepare_sender_channel(send[1]);
            while (!stop_sender.load()) send_pass(send);
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(round % 5));
        RecordedOutput out;
        handle_key('e', out);
        receiver.join();
        stop_sender.store(true);
        sender.join();

        const auto calls = fake_device::call_names();
        // The iterator arithmetic below needs at least four recorded calls; on a shorter list it
        // would be undefined.
        ASSERT_GE(calls.size(), 4u);
        EXPECT_EQ(std::vector<std::string>(calls.end() - 4, calls.end()),
            (std::vector<std::string>{"CloseCAN(1,0,0)", "CloseCAN(1,0,1)", "CloseDevice(1,0)", "LibraryDeinit(1)"}))
            << "round " << round;
    }
}

}  // namespace
