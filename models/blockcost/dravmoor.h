// dravmoor: block-cost member, 52 blocks of 4 inputs.
#pragma once

#include <cstddef>

namespace models::dravmoor {
inline constexpr std::size_t N = 208;
float objective(const float* x);
}  // namespace models::dravmoor
