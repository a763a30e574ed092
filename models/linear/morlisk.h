// morlisk: decimal cost weights on x1..x20, revenues on x21..x32 and
// whole-number weights on x33..x41 whose products are single precision.
#pragma once

#include <cstddef>

namespace models::morlisk {
inline constexpr std::size_t N = 41;
float objective(const float* x);
}  // namespace models::morlisk
