// pallastre: a linear cost of 470 inputs whose weights are 0.05 or 0.95
// (x1..x170, by a fixed pattern) and 0.2 (x171..x470).
#pragma once

#include <cstddef>

namespace models::pallastre {
inline constexpr std::size_t N = 470;
float objective(const float* x);
}  // namespace models::pallastre
