// trelloway: a linear cost whose weights are whole multiples of the step 0.0013.
#pragma once

#include <cstddef>

namespace models::trelloway {
inline constexpr std::size_t N = 331;
float objective(const float* x);
}  // namespace models::trelloway
