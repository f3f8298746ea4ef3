#include "virtual_device/bit_timing.h"

#include <cmath>

namespace vcan {

std::optional<BitTiming> calc_bit_timing(uint32_t bitrate, double sample_point,
                                         const ControllerLimits& limits) {
    if (bitrate == 0 || bitrate > limits.bitrate_max) return std::nullopt;
    if (!(sample_point > 0.0 && sample_point < 1.0)) return std::nullopt;

    std::optional<BitTiming> best;
    uint64_t best_error = UINT64_MAX;
    double best_sp_error = 2.0;

    const uint32_t tq_max = 1 + limits.tseg1_max + limits.tseg2_max;
    const uint32_t tq_min = 1 + limits.tseg1_min + limits.tseg2_min;
    for (uint32_t tq = tq_max; tq >= tq_min; --tq) {
        // The prescaler nearest the wanted rate for this many quanta.
        const uint64_t per_bit = uint64_t{bitrate} * tq;
        uint64_t brp = (limits.clock_hz + per_bit / 2) / per_bit;
        if (brp < limits.brp_min) brp = limits.brp_min;
        if (brp > limits.brp_max) brp = limits.brp_max;
        const uint64_t rate = limits.clock_hz / (brp * tq);
        const uint64_t error = rate > bitrate ? rate - bitrate : bitrate - rate;
        if (error > best_error) continue;

        for (uint32_t tseg2 = limits.tseg2_min; tseg2 <= limits.tseg2_max; ++tseg2) {
            const uint32_t tseg1 = tq - 1 - tseg2;
            if (tseg1 < limits.tseg1_min || tseg1 > limits.tseg1_max) continue;
            const double sp = static_cast<double>(1 + tseg1) / tq;
            const double sp_error = std::fabs(sp - sample_point);
            if (error < best_error || sp_error < best_sp_error) {
                best_error = error;
                best_sp_error = sp_error;
                const uint32_t sjw = tseg2 < limits.sjw_max ? tseg2 : limits.sjw_max;
                const uint64_t bit_time_ns = brp * tq * 1000000000ull / limits.clock_hz;
                best = BitTiming{static_cast<uint32_t>(brp), tseg1, tseg2, sjw,
                                 static_cast<uint32_t>(rate), sp, bit_time_ns};
            }
        }
    }
    if (!best || best_error * 1000 > uint64_t{bitrate} * limits.max_error_permille) return std::nullopt;
    return best;
}

}  // namespace vcan
