// The three-block linear cost shared by hestrel and hestovan, for m columns
// and n rows. The inputs are block A (x1..xm, one weight P each), block B
// (n rows of m, row by row) and block C (three per column, column by column).
//
// The sum takes block B, then block C, then block A, over the negated
// weights, and the result is negated once rounded: that order fixes the
// rounding, and the negation gives an all-zero point the value +0.
#pragma once

#include <array>
#include <cstddef>

#include "base/numbers.h"
#include "models/weighted_sum.h"

namespace models::three_block {

template <std::size_t m, std::size_t n>
inline constexpr std::size_t input_count = m + m * n + 3 * m;

// A member's weights, negated and in the order the sum takes them.
template <std::size_t m, std::size_t n>
struct negated_weights {
  std::array<double, m * n + 3 * m> b_then_c;  // x(m+1)..xN
  std::array<double, m> a;                     // x1..xm
};

// Builds them from B(r, u) row by row, C(u, t) column by column, and P.
template <std::size_t m, std::size_t n>
constexpr negated_weights<m, n> negate(const double (&b)[m * n], const double (&c)[3 * m], double p) {
  negated_weights<m, n> w{};
  for (std::size_t i = 0; i < m * n; ++i) w.b_then_c[i] = -b[i];
  for (std::size_t i = 0; i < 3 * m; ++i) w.b_then_c[m * n + i] = -c[i];
  w.a.fill(-p);
  return w;
}

template <std::size_t m, std::size_t n>
float evaluate(const negated_weights<m, n>& w, const float* x) {
  // Blocks B and C lie together after block A, so they are one run of inputs.
  const double s = weighted_sum(x + m, w.b_then_c.data(), w.b_then_c.size());
  return -static_cast<float>(add_weighted(s, x, w.a.data(), m));
}

}  // namespace models::three_block
