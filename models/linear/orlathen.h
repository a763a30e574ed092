// orlathen: a constant less a shared weight on x1..x8, plus whole-number
// charges on x9..x37 summed in single precision.
#pragma once

#include <cstddef>

namespace models::orlathen {
inline constexpr std::size_t N = 37;
float objective(const float* x);
}  // namespace models::orlathen
