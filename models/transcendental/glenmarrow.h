// glenmarrow: a network of 16 units priced linearly at 150 per unit of area
// (area = a multiple of the load over a cube-root mean temperature
// difference), plus linear costs on four loads, 5500 on each of twelve
// further inputs and the constant 0.0024, summed in double precision.
#pragma once

#include <cstddef>

namespace models::glenmarrow {
inline constexpr std::size_t N = 44;
float objective(const float* x);
}  // namespace models::glenmarrow
