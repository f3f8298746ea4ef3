// Which device each PELAX_FAULTS item applies to. An item ending in "@K"
// applies to device K (0 to the number of devices less one), an item
// without it to device 0, so that every list written for the one device
// there used to be keeps its meaning, and a fault never spreads to a device
// it was not written for: "drop:1:50@2,unplugged@1,OpenCAN:0=9".
//
// LibraryInit and LibraryDeinit are the library's calls, not a device's:
// their forced results are taken for device 0 only.
#ifndef VIRTUAL_DEVICE_DEVICE_FAULTS_H
#define VIRTUAL_DEVICE_DEVICE_FAULTS_H

#include <string>
#include <vector>

#include "virtual_device/faults.h"

namespace virtual_device {

// Reads the list into faults, one entry per device (its size is the number
// of devices); one message for each item not taken.
void parse_device_faults(const std::string& list, std::vector<Faults>& faults, std::vector<std::string>& problems);

}  // namespace virtual_device

#endif
