// quenmoss: single-precision cost of two groups of eight allocation inputs:
// 50·G1^2.5 + 70·G2^2.5 on the group totals, a linear cost on the sixteen
// allocations, and 2000·x17 + 2500·x18.
#pragma once

#include <cstddef>

namespace models::quenmoss {
inline constexpr std::size_t N = 18;
float objective(const float* x);
}  // namespace models::quenmoss
