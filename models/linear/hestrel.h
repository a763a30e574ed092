// hestrel: a three-block linear cost, 8 columns by 18 rows: block A (x1..x8,
// one large weight), block B (an 18 x 8 table, row by row) and block C
// (three weights per column).
#pragma once

#include <cstddef>

namespace models::hestrel {
inline constexpr std::size_t N = 176;
float objective(const float* x);
}  // namespace models::hestrel
