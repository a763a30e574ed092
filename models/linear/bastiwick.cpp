#include "models/linear/bastiwick.h"

#include <array>

#include "base/numbers.h"
#include "models/weighted_sum.h"

namespace models::bastiwick {
namespace {

// The weight of an input by its position in its group of four.
constexpr double group_weight[4] = {0.1, 0.6, 0.2, 0.5};

// -w(i) for x1..x72, every input with its own weight (equal positions are not
// collected first). The negated sum is negated once rounded, which gives an
// all-zero point the value +0.
constexpr std::array<double, N> negated_weights = [] {
  std::array<double, N> w{};
  for (std::size_t i = 0; i < N; ++i) w[i] = -group_weight[i % 4];
  return w;
}();
static_assert(N % 4 == 0);

}  // namespace

float objective(const float* x) {
  return -static_cast<float>(weighted_sum(x, negated_weights.data(), N));
}

}  // namespace models::bastiwick
