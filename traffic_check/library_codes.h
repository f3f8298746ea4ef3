// The device library's result codes a rate met, read against the contract's
// table of codes (device/error_codes.h): the bring-up refusals that say the
// set-up can never work, which end the check before its first rate as
// "could not start", and every code met, for the table's footnote and the
// JSON report's meanings.
#ifndef TRAFFIC_CHECK_LIBRARY_CODES_H
#define TRAFFIC_CHECK_LIBRARY_CODES_H

#include <cstdint>
#include <set>
#include <string>

#include "traffic_check/role_verdict.h"
#include "traffic_check/verdict.h"

namespace traffic_check {

// "vcan7: PELAX_InitCAN refused: code 12 (no such network interface)" for
// each channel whose bring-up the table says cannot work, joined by "; ";
// empty when none.
std::string set_up_refusal(const RateResult& result, const ChannelNames& names);
std::string set_up_refusal(const LinkTestRate& run, const ChannelNames& names);

// Every nonzero code the rate's calls returned.
std::set<int32_t> codes_met(const RateResult& result);
std::set<int32_t> codes_met(const LinkTestRate& run);

}  // namespace traffic_check

#endif
