// A scriptable stand-in for the device library, linked into unit tests.
//
// Each operation returns the result code scripted for it (0 unless set) and
// logs the call. Frames can be made to wait on a channel; the result words of
// PELAX_Receive and PELAX_Transmit and the send_error readings of
// PELAX_ReadErrorInfo follow scripts (the last value repeats). All functions
// are safe to call from any thread.
#ifndef TESTS_FAKE_DEVICE_FAKE_DEVICE_H
#define TESTS_FAKE_DEVICE_FAKE_DEVICE_H

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "device/device_library.h"
#include "device/operations.h"

namespace fake_device {

using Op = pelax::Operation;

const char* name(Op op);

constexpr int kAnyChannel = -1;

struct Call {
    Op op;
    std::vector<int32_t> args;  // the integer arguments: kind, device, channel, ...
    std::thread::id thread;
};

// Forgets every script, frame and logged call; the library is not
// initialised. Unscripted calls get the code the device contract gives
// (device/call_checks.h, device/channel_state.h): a call out of turn fails.
void reset();

// The number of devices the library offers from now on (1 after reset()),
// every one of them closed. Frames, scripts and logged calls are the
// library's, whichever device a call addresses; each device's open, closed
// and channel states are its own.
void set_device_count(int devices);

// The library initialised and device 0 open, both channels closed, as
// after PELAX_LibraryInit and PELAX_OpenDevice, without a call logged.
void open_device();

// The library initialised, device 0 open and both channels started, as
// after a bring-up, without a call logged.
void start_channels();

// Scripts the result code of op (on one channel, or on all).
void set_result(Op op, int32_t result, int channel = kAnyChannel);

// What PELAX_ReadBoardInfo writes.
void set_board_info(const BoardInfo& info);

// Makes n more frames wait on channel.
void add_waiting_frames(int channel, uint32_t n);
uint32_t waiting_frames(int channel);

// Result words for the next receives / transmits on channel, in order.
// When a script runs out its last value repeats; with no script it is 1.
// A receive with result word 0 delivers nothing and leaves the frame waiting.
void script_receive_words(int channel, std::vector<int32_t> words);
void script_transmit_words(int channel, std::vector<int32_t> words);

// send_error values for successive PELAX_ReadErrorInfo calls on channel.
void script_send_errors(int channel, std::vector<uint8_t> readings);

// Frames handed to PELAX_Transmit on channel, accepted or not.
std::vector<FrameRecord> transmitted(int channel);

std::vector<Call> calls();
// The logged calls as "Name(a,b,c)" strings, in order.
std::vector<std::string> call_names();

}  // namespace fake_device

#endif
