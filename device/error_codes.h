// Result codes shared by the device libraries of this project (the virtual
// device and the SocketCAN library), so that one code means one fault
// whichever library is loaded. 0 is success. A failed call changes nothing,
// except that an output it was given a valid pointer for (the waiting count,
// a result word) is set to 0.
//
// kResultCodes below is the one table of the codes: each with a short
// meaning, for the programs to print beside the number, and whether a
// bring-up refused with it can never work as set up. A new code is a
// constant here and its row in the table; nothing else needs to know it.
#ifndef DEVICE_ERROR_CODES_H
#define DEVICE_ERROR_CODES_H

#include <cstdint>
#include <string>

namespace pelax {

constexpr int32_t kErrorNotInitialised = 1;         // PELAX_LibraryInit not called, or after PELAX_LibraryDeinit
constexpr int32_t kErrorBadKind = 2;                // kind code other than 1
constexpr int32_t kErrorNoSuchDevice = 3;           // device index the library does not offer
constexpr int32_t kErrorNoSuchChannel = 4;          // channel index other than 0 or 1
constexpr int32_t kErrorNullPointer = 5;            // a record or result pointer is null
constexpr int32_t kErrorDeviceNotOpen = 6;          // PELAX_OpenDevice not called, or closed
constexpr int32_t kErrorChannelNotInitialised = 7;  // PELAX_InitCAN not called, or the channel was closed
constexpr int32_t kErrorChannelNotStarted = 8;      // PELAX_OpenCAN not called, or the channel was closed
constexpr int32_t kErrorBitTiming = 9;              // the controller cannot run at this bit rate / sample point
constexpr int32_t kErrorWrongState = 10;            // already initialised, open or started
constexpr int32_t kErrorInvalidArgument = 11;       // frame count not 1, or not a valid classical CAN frame

// SocketCAN library only: what the kernel answered, and what the library found.
constexpr int32_t kErrorNoSuchInterface = 12;  // the channel's interface does not exist (any more), or none is named
constexpr int32_t kErrorNoCanSupport = 13;     // the kernel has no CAN sockets (PF_CAN / CAN_RAW)
constexpr int32_t kErrorPermission = 14;       // changing the interface needs CAP_NET_ADMIN
constexpr int32_t kErrorInterfaceDown = 15;    // the interface was set down while in use (not by the library)
constexpr int32_t kErrorSystem = 16;           // any other failed system call

// Both libraries: a setting the library reads from its environment is
// malformed or cannot be applied (an unknown fault, a channel it does not
// have, a log it cannot write, one interface named for both channels). The
// library says which on standard error and refuses PELAX_OpenDevice, so
// that no run goes on without what was asked of it.
constexpr int32_t kErrorBadSetting = 17;

// SocketCAN library only: the channel's network interface is not a CAN
// interface (an Ethernet card, a dummy, lo); nothing of it was changed.
constexpr int32_t kErrorNotCanInterface = 18;

// What a refused bring-up (PELAX_OpenDevice, PELAX_InitCAN, PELAX_OpenCAN)
// with the code says about the set-up.
enum class Refusal : uint8_t {
    may_work,     // another rate, a later try or another call order may work
    cannot_work,  // the set-up as it is can never work: no rate, no retry helps
};

struct ResultCode {
    int32_t code;
    const char* meaning;  // a few words, lower case, no full stop
    Refusal refusal;
};

inline constexpr ResultCode kResultCodes[] = {
    {kErrorNotInitialised, "library not initialised", Refusal::may_work},
    {kErrorBadKind, "wrong kind code", Refusal::may_work},
    {kErrorNoSuchDevice, "no such device", Refusal::may_work},
    {kErrorNoSuchChannel, "no such channel", Refusal::may_work},
    {kErrorNullPointer, "null pointer", Refusal::may_work},
    {kErrorDeviceNotOpen, "device not open", Refusal::may_work},
    {kErrorChannelNotInitialised, "channel not initialised", Refusal::may_work},
    {kErrorChannelNotStarted, "channel not started", Refusal::may_work},
    {kErrorBitTiming, "bit rate or sample point not possible", Refusal::may_work},
    {kErrorWrongState, "already initialised, open or started", Refusal::may_work},
    {kErrorInvalidArgument, "invalid argument", Refusal::may_work},
    {kErrorNoSuchInterface, "no such network interface", Refusal::cannot_work},
    {kErrorNoCanSupport, "no CAN sockets in the kernel", Refusal::cannot_work},
    {kErrorPermission, "needs CAP_NET_ADMIN", Refusal::may_work},
    {kErrorInterfaceDown, "interface set down by another program", Refusal::may_work},
    {kErrorSystem, "system call failed", Refusal::may_work},
    {kErrorBadSetting, "library setting refused", Refusal::cannot_work},
    {kErrorNotCanInterface, "not a CAN interface", Refusal::cannot_work},
};

// The code's row; nullptr for 0 and for a code the table does not have (a
// library of another maker, a code forced by a test).
constexpr const ResultCode* find_result_code(int32_t code) {
    for (const ResultCode& row : kResultCodes) {
        if (row.code == code) return &row;
    }
    return nullptr;
}

// The meaning of a code, or "not a code of the device contract".
inline std::string code_meaning(int32_t code) {
    const ResultCode* row = find_result_code(code);
    return row != nullptr ? row->meaning : "not a code of the device contract";
}

// "code 12 (no such network interface)": a result as the programs print it.
inline std::string code_text(int32_t code) { return "code " + std::to_string(code) + " (" + code_meaning(code) + ")"; }

// A bring-up refused with this code can never work as set up.
constexpr bool set_up_cannot_work(int32_t code) {
    const ResultCode* row = find_result_code(code);
    return row != nullptr && row->refusal == Refusal::cannot_work;
}

}  // namespace pelax

#endif
