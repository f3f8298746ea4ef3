// One bit rate of a link test: each chosen channel started at the rate and
// given its role (protocol_roles.h), the roles run for the set time or
// count, a bounded drain, the error counters watched, and the channels
// closed again.
#ifndef TRAFFIC_CHECK_LINK_TEST_H
#define TRAFFIC_CHECK_LINK_TEST_H

#include <atomic>
#include <cstdint>
#include <vector>

#include "traffic_check/options.h"
#include "traffic_check/two_channel_check.h"
#include "traffic_check/role_verdict.h"

namespace traffic_check {

// REQUIRES: the library initialised and `device` open; options.roles set.
LinkTestRate run_roles(int32_t device, uint32_t kbit, const Options& options, const std::atomic<bool>& stop,
    const Progress& progress = {});

}  // namespace traffic_check

#endif
