// dravisk: block-cost member, 58 blocks of 3 inputs; block 53 (x157..x159) has
// no weight.
#pragma once

#include <cstddef>

namespace models::dravisk {
inline constexpr std::size_t N = 174;
float objective(const float* x);
}  // namespace models::dravisk
