#include "virtual_device/bit_timing.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace virtual_device {

namespace {

constexpr uint32_t kSyncSegTq = 1;

uint32_t distance(uint32_t a, uint32_t b) { return a > b ? a - b : b - a; }

struct Split {
    uint32_t tseg1 = 0;
    uint32_t tseg2 = 0;
    uint32_t sample_point_permille = 0;
    uint32_t error_permille = UINT_MAX;  // UINT_MAX: no split at or below the asked sample point
};

// The split of tseg quanta (TSEG1 + TSEG2) whose sample point is nearest
// the asked one without passing it.
Split split_quanta(const ControllerLimits& limits, uint32_t asked_permille, uint32_t tseg) {
    Split best;
    const uint32_t quanta = tseg + kSyncSegTq;
    for (uint32_t earlier = 0; earlier <= 1; ++earlier) {
        // Unsigned, as in the kernel: a too-small value wraps and is clamped to the maximum.
        uint32_t tseg2 = quanta - asked_permille * quanta / 1000 - earlier;
        tseg2 = std::clamp(tseg2, limits.tseg2_min_tq, limits.tseg2_max_tq);
        uint32_t tseg1 = tseg - tseg2;
        if (tseg1 > limits.tseg1_max_tq) {
            tseg1 = limits.tseg1_max_tq;
            tseg2 = tseg - tseg1;
        }
        const uint32_t sample_point = 1000 * (quanta - tseg2) / quanta;
        const uint32_t error = distance(asked_permille, sample_point);
        if (sample_point <= asked_permille && error < best.error_permille) best = {tseg1, tseg2, sample_point, error};
    }
    return best;
}

std::string permille_text(uint64_t permille) {
    return std::to_string(permille / 10) + "." + std::to_string(permille % 10) + "%";
}

}  // namespace

BitTimingChoice choose_bit_timing(uint32_t bitrate, double sample_point, const ControllerLimits& limits) {
    if (bitrate == 0) return {std::nullopt, "bitrate 0"};
    if (bitrate > limits.bitrate_max_bps) {
        return {std::nullopt, "bitrate above the controller's " + std::to_string(limits.bitrate_max_bps) + " bit/s"};
    }
    if (!(sample_point > 0.0 && sample_point < 1.0)) return {std::nullopt, "sample point not between 0 and 1"};
    const auto asked_permille = static_cast<uint32_t>(std::lround(sample_point * 1000.0));

    uint32_t best_rate_error = UINT_MAX;
    uint32_t best_sp_error = UINT_MAX;
    uint32_t best_tseg = 0;
    uint32_t best_brp = 0;
    // Twice the quanta, and one: an even value rounds the prescaler down, an odd one up.
    for (uint32_t tseg = (limits.tseg1_max_tq + limits.tseg2_max_tq) * 2 + 1;
         tseg >= (limits.tseg1_min_tq + limits.tseg2_min_tq) * 2; --tseg) {
        const uint32_t quanta = kSyncSegTq + tseg / 2;
        uint32_t brp = static_cast<uint32_t>(limits.clock_hz / (uint64_t{quanta} * bitrate)) + tseg % 2;
        brp = brp / limits.brp_inc * limits.brp_inc;
        if (brp < limits.brp_min || brp > limits.brp_max) continue;
        const uint32_t rate_error = distance(bitrate, limits.clock_hz / (brp * quanta));
        if (rate_error > best_rate_error) continue;
        if (rate_error < best_rate_error) best_sp_error = UINT_MAX;
        const Split split = split_quanta(limits, asked_permille, tseg / 2);
        // A split that samples no later than asked is needed (the kernel
        // would go on with empty segments here); among equal errors the
        // later candidate, with fewer quanta, wins.
        if (split.error_permille == UINT_MAX || split.error_permille > best_sp_error) continue;
        best_sp_error = split.error_permille;
        best_rate_error = rate_error;
        best_tseg = tseg / 2;
        best_brp = brp;
        if (rate_error == 0 && split.error_permille == 0) break;
    }

    if (best_brp == 0) {
        return {std::nullopt, "bitrate not possible: no prescaler from " + std::to_string(limits.brp_min) + " to " +
                                  std::to_string(limits.brp_max) + " and split of the quanta make it"};
    }
    const uint64_t rate_error_permille = uint64_t{best_rate_error} * 1000 / bitrate;
    if (rate_error_permille > limits.max_error_permille) {
        return {std::nullopt, "bitrate error: " + permille_text(rate_error_permille) + " too high"};
    }

    const Split split = split_quanta(limits, asked_permille, best_tseg);
    const uint32_t quanta = kSyncSegTq + split.tseg1 + split.tseg2;
    BitTiming timing{};
    timing.brp = best_brp;
    timing.tseg1 = split.tseg1;
    timing.tseg2 = split.tseg2;
    timing.sjw = 1;
    timing.bitrate = limits.clock_hz / (best_brp * quanta);
    timing.sample_point = static_cast<double>(kSyncSegTq + split.tseg1) / quanta;
    timing.bit_time_ns = uint64_t{best_brp} * quanta * 1000000000ull / limits.clock_hz;
    return {timing, {}};
}

}  // namespace virtual_device
