// ombrivale: four series of 24 periods: two earn a price that changes by period,
// two cost a fixed rate (470.2 and 592.85) per unit.
#pragma once

#include <cstddef>

namespace models::ombrivale {
inline constexpr std::size_t N = 96;
float objective(const float* x);
}  // namespace models::ombrivale
