// The argument and state checks every device library of the project makes,
// in the same order, so that one wrong argument gives the same code
// whichever library is loaded: not initialised, kind, device, device open,
// channel; then, for the frame operations, the pointers and the count.
#ifndef DEVICE_CALL_CHECKS_H
#define DEVICE_CALL_CHECKS_H

#include <cstdint>

#include "device/device_library.h"
#include "device/error_codes.h"

namespace pelax {

constexpr int32_t check_library(bool initialised, int32_t kind) {
    if (!initialised) return kErrorNotInitialised;
    if (kind != kKindCode) return kErrorBadKind;
    return 0;
}

constexpr int32_t check_device(bool initialised, bool device_open, int32_t kind, int32_t device) {
    if (const int32_t e = check_library(initialised, kind)) return e;
    if (device != kDeviceIndex) return kErrorNoSuchDevice;
    if (!device_open) return kErrorDeviceNotOpen;
    return 0;
}

// PELAX_OpenDevice's own: the library, the device index, not open yet.
constexpr int32_t check_open_device(bool initialised, bool device_open, int32_t kind, int32_t device) {
    if (const int32_t e = check_library(initialised, kind)) return e;
    if (device != kDeviceIndex) return kErrorNoSuchDevice;
    return device_open ? kErrorWrongState : 0;
}

constexpr int32_t check_channel(bool initialised, bool device_open, int32_t kind, int32_t device, int32_t channel) {
    if (const int32_t e = check_device(initialised, device_open, kind, device)) return e;
    if (channel < 0 || channel >= kChannelCount) return kErrorNoSuchChannel;
    return 0;
}

// PELAX_Receive's and PELAX_Transmit's own arguments, after check_channel.
constexpr int32_t check_frame_arguments(const void* frame, int32_t count, const int32_t* result) {
    if (frame == nullptr || result == nullptr) return kErrorNullPointer;
    if (count != 1) return kErrorInvalidArgument;
    return 0;
}

// PELAX_Receive's and PELAX_Transmit's checks, all of them in order.
constexpr int32_t check_frame_call(bool initialised, bool device_open, int32_t kind, int32_t device, int32_t channel,
    const void* frame, int32_t count, const int32_t* result) {
    if (const int32_t e = check_channel(initialised, device_open, kind, device, channel)) return e;
    return check_frame_arguments(frame, count, result);
}

}  // namespace pelax

#endif
