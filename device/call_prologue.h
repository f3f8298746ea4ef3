// What every operation of every device library of the project decides before
// it does anything, in one order: its arguments and the library's state
// (call_checks.h), then a result the library was told to give (the virtual
// device's forced results; a library without them passes kNothingForced),
// then the channel's state (channel_state.h). One helper per kind of
// operation, so that a library's operation starts with one call and the
// same wrong call gives the same code from every library.
//
// forced(channel) is the result forced on the call, 0 for none; channel is
// -1 for the operations without one. state_of(channel) is the channel's
// state, asked only for a channel already checked; a library whose state is
// read under a lock takes it there.
#ifndef DEVICE_CALL_PROLOGUE_H
#define DEVICE_CALL_PROLOGUE_H

#include <cstdint>

#include "device/call_checks.h"
#include "device/channel_state.h"
#include "device/error_codes.h"
#include "device/operations.h"

namespace pelax {

// The library's state as the checks read it, for the device a call
// addresses: how many devices the library offers (indexes 0 to devices - 1)
// and whether the one addressed is open (false for an index not offered).
struct LibraryState {
    bool initialised = false;
    int devices = 1;
    bool device_open = false;
};

inline constexpr int kNoChannel = -1;
inline constexpr auto kNothingForced = [](int) { return int32_t{0}; };

// PELAX_LibraryInit. A forced result comes first: nothing is checked yet in
// a library that has not started.
template <class Forced>
int32_t library_init_prologue(bool initialised, int32_t kind, Forced&& forced) {
    if (const int32_t f = forced(kNoChannel)) return f;
    return check_library_init(initialised, kind);
}

// PELAX_LibraryDeinit.
template <class Forced>
int32_t library_prologue(LibraryState lib, int32_t kind, Forced&& forced) {
    if (const int32_t e = check_library(lib.initialised, kind)) return e;
    return forced(kNoChannel);
}

// PELAX_OpenDevice: also refused while a setting of the library's own was
// not taken (settings_taken false; such a device never opens). Opens the
// device addressed only: lib.device_open is that device's.
template <class Forced>
int32_t open_device_prologue(LibraryState lib, int32_t kind, int32_t device, bool settings_taken, Forced&& forced) {
    if (const int32_t e = check_device_index(lib.initialised, kind, device, lib.devices)) return e;
    if (!settings_taken) return kErrorBadSetting;
    if (const int32_t f = forced(kNoChannel)) return f;
    return lib.device_open ? kErrorWrongState : 0;
}

// PELAX_ReadBoardInfo (pointer_given: its info) and PELAX_CloseDevice.
template <class Forced>
int32_t device_prologue(LibraryState lib, int32_t kind, int32_t device, bool pointer_given, Forced&& forced) {
    if (const int32_t e = check_device(lib.initialised, lib.devices, lib.device_open, kind, device)) return e;
    if (!pointer_given) return kErrorNullPointer;
    return forced(kNoChannel);
}

// PELAX_InitCAN, PELAX_OpenCAN, PELAX_GetReceiveCount, PELAX_ReadErrorInfo
// and PELAX_CloseCAN; pointer_given: the operation's one pointer, if any.
template <class Forced, class StateOf>
int32_t channel_prologue(Operation op, LibraryState lib, int32_t kind, int32_t device, int32_t channel,
    bool pointer_given, Forced&& forced, StateOf&& state_of) {
    if (const int32_t e = check_channel(lib.initialised, lib.devices, lib.device_open, kind, device, channel)) return e;
    if (!pointer_given) return kErrorNullPointer;
    if (const int32_t f = forced(channel)) return f;
    return channel_state_code(op, state_of(channel));
}

// PELAX_Receive and PELAX_Transmit; pointers_given: the frame and the result
// word.
template <class Forced, class StateOf>
int32_t frame_call_prologue(Operation op, LibraryState lib, int32_t kind, int32_t device, int32_t channel,
    bool pointers_given, int32_t count, Forced&& forced, StateOf&& state_of) {
    if (const int32_t e = check_channel(lib.initialised, lib.devices, lib.device_open, kind, device, channel)) return e;
    if (const int32_t e = check_frame_arguments(pointers_given, count)) return e;
    if (const int32_t f = forced(channel)) return f;
    return channel_state_code(op, state_of(channel));
}

}  // namespace pelax

#endif
