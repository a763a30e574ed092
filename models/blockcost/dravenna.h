// dravenna: block-cost member, 58 blocks of 3 inputs.
#pragma once

#include <cstddef>

namespace models::dravenna {
inline constexpr std::size_t N = 174;
float objective(const float* x);
}  // namespace models::dravenna
