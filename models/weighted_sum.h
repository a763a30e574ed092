// The common linear form: each input widened exactly to double, multiplied by
// its own double weight, the products added in index order. The running sum
// starts with the first product, not with zero: an all-zero point then keeps
// the sign its products give, which decides whether the value prints as
// 0.000000 or -0.000000. The caller rounds the double result to float once.
#pragma once

#include <cstddef>

#include "base/numbers.h"

namespace models {

// Continues a running double sum with w[0]·x[0], w[1]·x[1], ... in order.
inline double add_weighted(double sum, const float* x, const double* w, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) sum += static_cast<double>(x[i]) * w[i];
  return sum;
}

// w[0]·x[0] + w[1]·x[1] + ... + w[n-1]·x[n-1], starting with the first product; n >= 1.
inline double weighted_sum(const float* x, const double* w, std::size_t n) {
  return add_weighted(static_cast<double>(x[0]) * w[0], x + 1, w + 1, n - 1);
}

}  // namespace models
