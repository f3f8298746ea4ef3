// A channel's life in every device library of the project, and the code each
// operation gets for the channel's state, after the argument checks of
// call_checks.h (and its own pointer checks):
//
//   closed --InitCAN--> initialised --OpenCAN--> started --CloseCAN--> closed
//
// InitCAN again on an initialised channel replaces its setting. CloseDevice
// and LibraryDeinit close every channel.
#ifndef DEVICE_CHANNEL_STATE_H
#define DEVICE_CHANNEL_STATE_H

#include <cstdint>

#include "device/error_codes.h"
#include "device/operations.h"

namespace pelax {

enum class ChannelState : uint8_t { closed, initialised, started };

// 0 when the operation may go on in this state.
constexpr int32_t channel_state_code(Operation op, ChannelState state) {
    switch (op) {
        case Operation::InitCAN: return state == ChannelState::started ? kErrorWrongState : 0;
        case Operation::OpenCAN:
            if (state == ChannelState::closed) return kErrorChannelNotInitialised;
            return state == ChannelState::started ? kErrorWrongState : 0;
        case Operation::CloseCAN: return state == ChannelState::closed ? kErrorChannelNotInitialised : 0;
        case Operation::GetReceiveCount:
        case Operation::Receive:
        case Operation::Transmit:
        case Operation::ReadErrorInfo: return state == ChannelState::started ? 0 : kErrorChannelNotStarted;
        default: return 0;  // not a channel operation
    }
}

}  // namespace pelax

#endif
