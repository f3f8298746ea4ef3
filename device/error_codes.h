// Result codes shared by the device libraries of this project (the virtual
// device and the SocketCAN library), so that one code means one fault
// whichever library is loaded. 0 is success. A failed call changes nothing,
// except that an output it was given a valid pointer for (the waiting count,
// a result word) is set to 0.
#ifndef DEVICE_ERROR_CODES_H
#define DEVICE_ERROR_CODES_H

#include <cstdint>

namespace pelax {

constexpr int32_t kErrorNotInitialised = 1;         // PELAX_LibraryInit not called, or after PELAX_LibraryDeinit
constexpr int32_t kErrorBadKind = 2;                // kind code other than 1
constexpr int32_t kErrorNoSuchDevice = 3;           // device index other than 0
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
constexpr int32_t kErrorNotCanInterface = 18;  // the channel's network interface is not a CAN interface; left untouched

}  // namespace pelax

#endif
