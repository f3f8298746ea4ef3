// The console thread's keys, status lines, close sequence and send-stop rule.
#include "traffic/console_thread.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "traffic/recorded_output.h"
#include "traffic/traffic_fixture.h"

using namespace traffic;

namespace {

using fake_device::Op;

class ScriptedKeys : public KeySource {
public:
    explicit ScriptedKeys(std::deque<int> keys = {}) : keys_(std::move(keys)) {}
    bool key_waiting() override { return !keys_.empty(); }
    // Call this only after key_waiting() has returned true, as taking the front of an empty deque
    // is undefined.
    int read_key() override {
        const int key = keys_.front();
        keys_.pop_front();
        return key;
    }
    void press(int key) { keys_.push_back(key); }

private:
    std::deque<int> keys_;
};

// The complete close sequence: both channels, then their device, then the library. Tests compare
// the whole list, so an extra or repeated call fails as well.
const std::vector<std::string> kCloseCalls = {
    "CloseCAN(1,0,0)", "CloseCAN(1,0,1)", "CloseDevice(1,0)", "LibraryDeinit(1)"};

// Leaves out the error readings that the cycles make while the device is open, so that a test can
// see whether anything else was called. rfind with position 0 matches only at the start of the
// name.
std::vector<std::string> calls_except_error_reads() {
    std::vector<std::string> calls;
    for (const std::string& call : fake_device::call_names()) {
        if (call.rfind("ReadErrorInfo", 0) != 0) calls.push_back(call);
    }
    return calls;
}

struct KeyCase {
    const char* name;
    int key;
    uint32_t enabled_before;
    uint32_t enabled_after;
    const char* printed;
    friend void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }
};

// TrafficTest is not parameterised itself, so the parameter comes in through the separate
// interface.
class ConsoleKey : public TrafficTest, public testing::WithParamInterface<KeyCase> {};

// No key in this table may close the device or call the library, which is checked for the ignored
// keys and for ENTER alike.
TEST_P(ConsoleKey, TogglesOnEnterOnly) {
    const KeyCase& c = GetParam();
    send_enabled.store(c.enabled_before);
    RecordedOutput out;
    handle_key(c.key, out);
    EXPECT_EQ(send_enabled.load(), c.enabled_after);
    EXPECT_EQ(out.take(), c.printed);
    EXPECT_EQ(device_closed.load(), 0u);
    EXPECT_TRUE(fake_device::calls().empty());
}

// CR and LF both act as ENTER, and the direction depends only on the switch's current value: 0
// becomes 1 with "Started...", 1 becomes 0 with "Stopped...". An ignored key leaves the value and
// prints nothing.
INSTANTIATE_TEST_SUITE_P(Keys, ConsoleKey,
    testing::Values(KeyCase{"CarriageReturnStarts", 0x0d, 0, 1, "Started...\n"},
        KeyCase{"LineFeedStarts", 0x0a, 0, 1, "Started...\n"}, KeyCase{"EnterStops", 0x0d, 1, 0, "Stopped...\n"},
        KeyCase{"UpperCaseEIsIgnored", 'E', 1, 1, ""}, KeyCase{"OtherKeysAreIgnored", 'x', 0, 0, ""},
        KeyCase{"ExtendedKeyPrefixIsIgnored", 0xe0, 1, 1, ""}),
    [](const testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

TEST_F(TrafficTest, LowerCaseEClosesInOrderAndPrintsNothing) {
    send_enabled.store(1);
    RecordedOutput out;
    handle_key('e', out);
    EXPECT_EQ(fake_device::call_names(), kCloseCalls);
    EXPECT_EQ(send_enabled.load(), 0u);
    EXPECT_EQ(device_closed.load(), 1u);
    EXPECT_EQ(out.take(), "");

    // Sending is switched on again first, so that the second 'e' has something to change while the
    // list of calls must stay as it was.
    send_enabled.store(1);
    handle_key('e', out);  // again: only sending is switched off
    EXPECT_EQ(fake_device::call_names(), kCloseCalls);
    EXPECT_EQ(send_enabled.load(), 0u);
}

TEST_F(TrafficTest, CycleShowsCountersKeysAndSendErrors) {
    test_recv_count1.store(7);
    test_recv_count2.store(8);
    test_send_count3.store(9);
    test_send_count4.store(0xffffffffu);  // shown as a signed 32-bit number
    fake_device::script_send_errors(0, {3});
    fake_device::script_send_errors(1, {250});
    ScriptedKeys keys({0x0d});
    ConsoleState state;
    RecordedOutput out;
    console_cycle(state, keys, out);
    // The order within a cycle shows here: the counters first, then the key's message, then the
    // send errors. A key pressed in a cycle therefore cannot affect the block printed in that same
    // cycle.
    EXPECT_EQ(out.take(),
        "test_recv_count1:7\ntest_recv_count2:8\n"
        "test_send_count3:9\ntest_send_count4:-1\n"
        "------------------press ENTER to stop or start send\n"
        "------------------press e to close can and device\n"
        "Started...\n"
        "send error can0--3 can1--250\n");
    EXPECT_EQ(state.last_send_error0, 3);
    EXPECT_EQ(state.last_send_error1, 250);
    EXPECT_EQ(fake_device::call_names(), (std::vector<std::string>{"ReadErrorInfo(1,0,0)", "ReadErrorInfo(1,0,1)"}));
}

// An output that does not take the status lines (Ctrl-S, nobody reading)
// costs them, not the keys: ENTER's confirmation is kept, 'e' closes at once.
TEST_F(TrafficTest, CycleSkipsStatusLinesOnlyWhenTheOutputIsBehind) {
    ScriptedKeys keys({0x0d});
    ConsoleState state;
    RecordedOutput out;
    out.fall_behind(true);
    console_cycle(state, keys, out);
    EXPECT_EQ(out.take(), "Started...\n");
    EXPECT_EQ(send_enabled.load(), 1u);
    EXPECT_EQ(out.skipped().blocks, 1u);
    EXPECT_EQ(out.skipped().send_error_lines, 1u);

    keys.press('e');
    console_cycle(state, keys, out);
    // The library shutdown is the last call, so the send errors were not read again after the key
    // had closed the device in this cycle.
    EXPECT_EQ(fake_device::call_names().back(), "LibraryDeinit(1)");
    EXPECT_EQ(device_closed.load(), 1u);

    // Once the output keeps up, a cycle prints its own lines only; the status lines skipped
    // earlier are not made up for.
    out.fall_behind(false);
    console_cycle(state, keys, out);
    EXPECT_EQ(out.take(), "the can channel and device is closed\nsend error can0--0 can1--0\n");
}

// With all three keys waiting, the cycles go on, off, closed. A cycle that emptied the queue would
// already have closed the device in the first step.
TEST_F(TrafficTest, CycleReadsAtMostOneKey) {
    ScriptedKeys keys({0x0d, 0x0d, 'e'});
    ConsoleState state;
    RecordedOutput out;
    console_cycle(state, keys, out);
    EXPECT_EQ(send_enabled.load(), 1u);
    console_cycle(state, keys, out);
    EXPECT_EQ(send_enabled.load(), 0u);
    EXPECT_EQ(device_closed.load(), 0u);
    console_cycle(state, keys, out);
    EXPECT_EQ(device_closed.load(), 1u);
    EXPECT_EQ(state.last_key, 'e');
}

TEST_F(TrafficTest, AfterCloseTheLibraryIsLeftAloneAndReadingsRepeat) {
    fake_device::script_send_errors(0, {16});
    fake_device::script_send_errors(1, {24});
    ScriptedKeys keys;
    ConsoleState state;
    RecordedOutput out;
    // This cycle reads 16 and 24 while the device is open; these are the values that must be
    // repeated after the close.
    console_cycle(state, keys, out);
    out.take();

    keys.press('e');
    console_cycle(state, keys, out);
    const size_t calls_at_close = fake_device::calls().size();
    EXPECT_EQ(fake_device::call_names().back(), "LibraryDeinit(1)");
    // The block precedes the key, so the closing cycle still prints the counters and not the
    // closed line. Its send-error line comes after the close and so repeats the stored readings.
    EXPECT_EQ(out.take(),
        "test_recv_count1:0\ntest_recv_count2:0\ntest_send_count3:0\ntest_send_count4:0\n"
        "------------------press ENTER to stop or start send\n"
        "------------------press e to close can and device\n"
        "send error can0--16 can1--24\n");

    // After the close ENTER still flips the switch and prints its message, though no device is
    // left to send on. The following 'e' then switches sending off without a second close
    // sequence.
    keys.press(0x0d);
    console_cycle(state, keys, out);
    keys.press('e');
    console_cycle(state, keys, out);
    EXPECT_EQ(out.take(),
        "the can channel and device is closed\nStarted...\nsend error can0--16 can1--24\n"
        "the can channel and device is closed\nsend error can0--16 can1--24\n");
    EXPECT_EQ(fake_device::calls().size(), calls_at_close) << "no call after the close";
    EXPECT_EQ(send_enabled.load(), 0u) << "the second e switched sending off";
}

// The rule compares a reading with the one from the cycle before. Channel 0 reads 104, 112, 120
// and 128 in the first four cycles, different each time, so sending stays on even when 128 first
// appears. The fifth cycle reads 128 again and switches sending off. Channel 1 keeps changing and
// stays low throughout.
TEST_F(TrafficTest, SendStopsWhenAHighReadingStopsChanging) {
    // A lone transmitter: +8 per attempt, frozen at the passive level.
    fake_device::script_send_errors(0, {104, 112, 120, 128, 128});
    fake_device::script_send_errors(1, {0, 8, 16, 24, 32});
    ScriptedKeys keys;
    ConsoleState state;
    RecordedOutput out;
    send_enabled.store(1);
    for (int cycle = 0; cycle < 4; ++cycle) {
        console_cycle(state, keys, out);
        EXPECT_EQ(send_enabled.load(), 1u) << "cycle " << cycle;
    }
    console_cycle(state, keys, out);  // previous 128, now 128
    EXPECT_EQ(send_enabled.load(), 0u);
    EXPECT_EQ(calls_except_error_reads().size(), 0u) << "the rule switches sending off, nothing more";

    // ENTER can start sending again after the rule has stopped it. Reading "Started..." and not
    // "Stopped..." also confirms that the rule had left the switch off.
    keys.press(0x0d);
    console_cycle(state, keys, out);
    EXPECT_NE(out.take().find("Started...\n"), std::string::npos);
}

}  // namespace
