// Bit timing of the virtual controller, chosen the way the Linux kernel's
// calculation chooses it: the smallest bit-rate error first, then the sample
// point nearest the requested one.
//
// The controller is modelled on the classic stand-alone CAN controller: an
// 8 MHz CAN clock (16 MHz crystal), prescaler 1 to 64, TSEG1 (propagation
// plus phase segment 1) 1 to 16 tq, TSEG2 1 to 8 tq, SJW 1 to 4 tq. A bit is
// 1 + TSEG1 + TSEG2 quanta; the sample point is (1 + TSEG1) / bit quanta.
// Every rate of the program's menu (10 to 1000 kbit/s) is met exactly.
#ifndef VIRTUAL_DEVICE_BIT_TIMING_H
#define VIRTUAL_DEVICE_BIT_TIMING_H

#include <cstdint>
#include <optional>

namespace vcan {

struct ControllerLimits {
    uint32_t clock_hz;
    uint32_t brp_min, brp_max;
    uint32_t tseg1_min, tseg1_max;
    uint32_t tseg2_min, tseg2_max;
    uint32_t sjw_max;
    uint32_t bitrate_max;       // classical CAN ends at 1 Mbit/s
    uint32_t max_error_permille;  // largest bit-rate error accepted, as the kernel: 5.0 %
};

constexpr ControllerLimits kVirtualController{8000000, 1, 64, 1, 16, 1, 8, 4, 1000000, 50};

struct BitTiming {
    uint32_t brp;
    uint32_t tseg1;
    uint32_t tseg2;
    uint32_t sjw;
    uint32_t bitrate;        // the rate the controller really runs at
    double sample_point;     // the sample point it really samples at
    uint64_t bit_time_ns;    // length of one bit
};

// The timing for bitrate (bit/s) and sample_point (fraction of the bit), or
// nothing when the controller cannot make that rate within the tolerance,
// the rate is above the limit, or the sample point is not inside (0, 1).
std::optional<BitTiming> calc_bit_timing(uint32_t bitrate, double sample_point,
                                         const ControllerLimits& limits = kVirtualController);

}  // namespace vcan

#endif
