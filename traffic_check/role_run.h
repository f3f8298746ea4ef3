// One bit rate of a link test: each chosen channel started at the rate and
// given its role (test_protocol_roles.h), the roles run for the set time or
// count, a bounded drain, the error counters watched, and the channels
// closed again.
#ifndef TRAFFIC_CHECK_ROLE_RUN_H
#define TRAFFIC_CHECK_ROLE_RUN_H

#include <atomic>
#include <cstdint>
#include <vector>

#include "traffic_check/options.h"
#include "traffic_check/rate_run.h"
#include "traffic_check/role_verdict.h"

namespace traffic_check {

// REQUIRES: the library initialised and device 0 open; options.roles set.
RoleRun run_roles(uint32_t kbit, const Options& options, const std::atomic<bool>& stop, const Progress& progress = {});

}  // namespace traffic_check

#endif
