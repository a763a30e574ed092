// ferrowind: a network of 21 units, each priced 1200·(A + 1e-06)^0.6 on its
// area A = load / cube-root mean temperature difference, plus linear costs on
// six loads and 5500 on each of sixteen further inputs.
#pragma once

#include <cstddef>

namespace models::ferrowind {
inline constexpr std::size_t N = 58;
float objective(const float* x);

// The price of one area, powf(A + 1e-06, 0.6). The guard is added in double
// and only the guarded sum is rounded to single; single-precision areas are
// widened exactly on the way in.
float area_cost(double area);
}  // namespace models::ferrowind
