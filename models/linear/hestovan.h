// hestovan: the three-block linear cost of hestrel in the size 4 columns by
// 20 rows: block A x1..x4, block B x5..x84, block C x85..x96.
#pragma once

#include <cstddef>

namespace models::hestovan {
inline constexpr std::size_t N = 96;
float objective(const float* x);
}  // namespace models::hestovan
