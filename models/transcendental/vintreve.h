// vintreve: nine weighted exponentials in double precision; eight of a linear
// form of three consecutive inputs (the first scaled), the ninth of 0.5·x25.
#pragma once

#include <cstddef>

namespace models::vintreve {
inline constexpr std::size_t N = 25;
float objective(const float* x);
}  // namespace models::vintreve
