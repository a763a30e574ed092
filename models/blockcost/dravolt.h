// dravolt: block-cost member, 24 blocks of 3 inputs.
#pragma once

#include <cstddef>

namespace models::dravolt {
inline constexpr std::size_t N = 72;
float objective(const float* x);
}  // namespace models::dravolt
