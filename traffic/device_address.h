// The kind code and device index of every call the program makes.
#ifndef TRAFFIC_DEVICE_ADDRESS_H
#define TRAFFIC_DEVICE_ADDRESS_H

#include "device/device_library.h"

namespace traffic {

constexpr int32_t kKind = pelax::kKindCode;
constexpr int32_t kDevice = pelax::kDeviceIndex;

}  // namespace traffic

#endif
