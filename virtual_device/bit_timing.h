// Bit timing of the virtual controller, chosen exactly as the Linux kernel
// chooses it for the same controller (drivers/net/can/dev/calc_bittiming.c,
// which can-utils' can-calc-bit-timing also runs), so the virtual device and
// a real controller under Linux run one rate with one timing:
//
//   Every total of quanta is tried, from the largest to the smallest, each
//   with the prescaler that rounds the clock down and the one above it. A
//   candidate with a larger rate error than the best so far is dropped; a
//   smaller one starts the sample-point comparison afresh. For each, two
//   splits of TSEG1/TSEG2 are tried (the one putting the sample point at or
//   just below the asked one, and one quantum earlier); a split whose sample
//   point is above the asked one never counts. A candidate with an equal or
//   smaller sample-point error replaces the best, so among equals the one
//   with fewer quanta wins; the walk ends at the first exact match. A rate
//   error above 5.0 % is refused, and so is a sample point that no split
//   reaches from below (the kernel would go on with empty segments). Sample
//   points are whole permille, as the kernel takes them.
//
// The controller is the classic stand-alone CAN controller: an 8 MHz CAN
// clock (16 MHz crystal), prescaler 1 to 64, TSEG1 (propagation plus phase
// segment 1) 1 to 16 quanta, TSEG2 1 to 8, SJW up to 4; SJW is 1, as the
// kernel of this project's Linux (6.1) sets it. A bit is 1 + TSEG1 + TSEG2
// quanta; the sample point is (1 + TSEG1) / quanta. Beyond the kernel, rates
// above 1 Mbit/s are refused: classical CAN's limit, which the kernel leaves
// to the transceiver.
#ifndef VIRTUAL_DEVICE_BIT_TIMING_H
#define VIRTUAL_DEVICE_BIT_TIMING_H

#include <cstdint>
#include <optional>
#include <string>

namespace virtual_device {

// What a controller can do, as the kernel's can_bittiming_const states it.
struct ControllerLimits {
    const char* name;
    uint32_t clock_hz;
    uint32_t tseg1_min_tq, tseg1_max_tq;
    uint32_t tseg2_min_tq, tseg2_max_tq;
    uint32_t sjw_max_tq;
    uint32_t brp_min, brp_max, brp_inc;
    uint32_t bitrate_max_bps;
    uint32_t max_error_permille;  // largest bit-rate error accepted
};

constexpr ControllerLimits kVirtualController{
    .name = "sja1000",
    .clock_hz = 8000000,
    .tseg1_min_tq = 1,
    .tseg1_max_tq = 16,
    .tseg2_min_tq = 1,
    .tseg2_max_tq = 8,
    .sjw_max_tq = 4,
    .brp_min = 1,
    .brp_max = 64,
    .brp_inc = 1,
    .bitrate_max_bps = 1000000,
    .max_error_permille = 50,
};

struct BitTiming {
    uint32_t brp;
    uint32_t tseg1;        // quanta
    uint32_t tseg2;        // quanta
    uint32_t sjw;          // quanta
    uint32_t bitrate;      // the rate the controller really runs at, bit/s
    double sample_point;   // the sample point it really samples at
    uint64_t bit_time_ns;  // length of one bit
};

struct BitTimingChoice {
    std::optional<BitTiming> timing;
    std::string refusal;  // when there is no timing: the limit it broke, e.g. "bitrate error: 6.6% too high"
};

// The timing for bitrate (bit/s) and sample_point (fraction of the bit,
// taken as whole permille), or the reason there is none.
BitTimingChoice choose_bit_timing(
    uint32_t bitrate, double sample_point, const ControllerLimits& limits = kVirtualController);

}  // namespace virtual_device

#endif
