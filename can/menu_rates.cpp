/*
 * Picks a bit rate's sample point by ascending inclusive limits: 500001 already gets 0.8.
 */
#include "can/menu_rates.h"

namespace can {

double sample_point_for(uint32_t bitrate) {
    if (bitrate <= 500000) return 0.875;
    if (bitrate <= 800000) return 0.8;
    if (bitrate <= 1000000) return 0.75;
    return 0.875;
}

}  // namespace can
