// mirrowen: ten weighted exponential decays, one per input,
// w1·exp(−a1·x1) + … + w10·exp(−a10·x10), in double precision.
#pragma once

#include <cstddef>

namespace models::mirrowen {
inline constexpr std::size_t N = 10;
float objective(const float* x);
}  // namespace models::mirrowen
