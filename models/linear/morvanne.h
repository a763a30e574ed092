// morvanne: a linear cost on a network of 7 sources, 10 units of three types
// and a sink: two inputs per connection (a double and a single-precision
// weight) and one fixed-cost input per unit.
#pragma once

#include <cstddef>

namespace models::morvanne {
inline constexpr std::size_t N = 364;
float objective(const float* x);
}  // namespace models::morvanne
