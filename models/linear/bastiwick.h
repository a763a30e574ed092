// bastiwick: 18 groups of four inputs, each group weighted 0.1, 0.6, 0.2, 0.5.
#pragma once

#include <cstddef>

namespace models::bastiwick {
inline constexpr std::size_t N = 72;
float objective(const float* x);
}  // namespace models::bastiwick
