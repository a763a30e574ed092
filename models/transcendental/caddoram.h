// caddoram: twelve weighted exponentials in double precision, each of
// x(2j−1) + 0.6·x(2j) for a pair of consecutive inputs.
#pragma once

#include <cstddef>

namespace models::caddoram {
inline constexpr std::size_t N = 24;
float objective(const float* x);
}  // namespace models::caddoram
