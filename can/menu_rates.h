// The bit rates the traffic test's menu offers, and the sample point each
// bit rate is run at.
#ifndef CAN_MENU_RATES_H
#define CAN_MENU_RATES_H

#include <array>
#include <cstdint>

namespace can {

inline constexpr std::array<uint32_t, 9> kMenuRatesKbit = {10, 20, 50, 100, 125, 250, 500, 800, 1000};

// The CiA-recommended sample point for a bit rate in bit/s: 87.5 % up to
// 500 kbit/s, 80 % up to 800 kbit/s, 75 % up to 1 Mbit/s, 87.5 % above.
double sample_point_for(uint32_t bitrate);

}  // namespace can

#endif
