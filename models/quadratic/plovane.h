// plovane: a bilinear objective of twelve inputs. x1 and x2 each scale an
// affine combination of four other inputs; x11 and x12 enter linearly.
#pragma once

#include <cstddef>

namespace models::plovane {
inline constexpr std::size_t N = 12;
float objective(const float* x);
}  // namespace models::plovane
