// castemire: nine weighted square roots √(x + 1e-06) and 57 weighted inputs,
// in double precision, formed through the negated cost and rounded once.
#pragma once

#include <cstddef>

namespace models::castemire {
inline constexpr std::size_t N = 66;
float objective(const float* x);
}  // namespace models::castemire
