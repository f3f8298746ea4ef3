// The argument and state checks every device library of the project makes,
// in the same order, so that one wrong argument gives the same code
// whichever library is loaded: not initialised, kind, device, device open,
// channel; then, for the frame operations, the pointers and the count.
// call_prologue.h puts them together for each operation.
//
// A library offers devices 0 to devices - 1; every other index is "no such
// device", whether the device was ever opened or not.
#ifndef DEVICE_CALL_CHECKS_H
#define DEVICE_CALL_CHECKS_H

#include <cstdint>

#include "device/device_library.h"
#include "device/error_codes.h"

namespace pelax {

// PELAX_LibraryInit's own: the kind, then not initialised yet.
constexpr int32_t check_library_init(bool initialised, int32_t kind) {
    if (kind != kKindCode) return kErrorBadKind;
    return initialised ? kErrorWrongState : 0;
}

constexpr int32_t check_library(bool initialised, int32_t kind) {
    if (!initialised) return kErrorNotInitialised;
    if (kind != kKindCode) return kErrorBadKind;
    return 0;
}

constexpr bool device_offered(int32_t device, int devices) { return device >= 0 && device < devices; }

// The library, then the index among the devices offered.
constexpr int32_t check_device_index(bool initialised, int32_t kind, int32_t device, int devices) {
    if (const int32_t e = check_library(initialised, kind)) return e;
    return device_offered(device, devices) ? 0 : kErrorNoSuchDevice;
}

// device_open: whether the device addressed is open.
constexpr int32_t check_device(bool initialised, int devices, bool device_open, int32_t kind, int32_t device) {
    if (const int32_t e = check_device_index(initialised, kind, device, devices)) return e;
    if (!device_open) return kErrorDeviceNotOpen;
    return 0;
}

constexpr int32_t check_channel(
    bool initialised, int devices, bool device_open, int32_t kind, int32_t device, int32_t channel) {
    if (const int32_t e = check_device(initialised, devices, device_open, kind, device)) return e;
    if (channel < 0 || channel >= kChannelCount) return kErrorNoSuchChannel;
    return 0;
}

// PELAX_Receive's and PELAX_Transmit's own arguments, after check_channel:
// the frame and the result word given, a count of 1.
constexpr int32_t check_frame_arguments(bool pointers_given, int32_t count) {
    if (!pointers_given) return kErrorNullPointer;
    if (count != 1) return kErrorInvalidArgument;
    return 0;
}

}  // namespace pelax

#endif
