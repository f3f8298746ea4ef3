// Start-up of the device and of each channel, with the program's success and
// error lines. A failed step only prints its message; every later step runs.
#ifndef TRAFFIC_DEVICE_BRING_UP_H
#define TRAFFIC_DEVICE_BRING_UP_H

#include <cstdio>

#include "device/device_library.h"

namespace traffic {

// Initialises the library, opens device 0, reads the board information into
// info (zeroed first, so a failed read shows zeros) and prints the report.
void open_device_and_report(BoardInfo& info, std::FILE* out);

// Configures and starts channel 0 or 1 with config, with that channel's
// lines. "start ... is ok" is printed only when both the configuration and
// the start succeeded.
void bring_up_channel(int channel, ChannelConfig& config, std::FILE* out);

}  // namespace traffic

#endif
