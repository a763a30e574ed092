#include "models/quadratic/quenral.h"

#include "base/numbers.h"
#include "models/weighted_sum.h"

namespace models::quenral {

float sqr(float v) { return v * v; }

namespace {

// Total of group g (0-based) in single precision: its 18 inputs added one at a
// time in increasing input order, starting with the first. Each addition
// rounds to float, so a large input can absorb a small one before an input of
// opposite sign cancels it; the model keeps that.
float group_total(const float* x, std::size_t g) {
  float total = x[6 * g];
  for (std::size_t a = 0; a < 3; ++a) {
    for (std::size_t k = (a == 0 ? 1 : 0); k < 6; ++k) total += x[18 * a + 6 * g + k];
  }
  return total;
}

}  // namespace

float objective(const float* x) {
  const float q1 = sqr(group_total(x, 0));
  const float q2 = sqr(group_total(x, 1));
  const float q3 = sqr(group_total(x, 2));

  // The charge sum is double: the three squares first, then the linear terms
  // in input order.
  double f = square_charges[0] * static_cast<double>(q1) + square_charges[1] * static_cast<double>(q2);
  f += square_charges[2] * static_cast<double>(q3);
  f = add_weighted(f, x, linear_weights, 54);

  // The fixed charges are float products, rounded before they meet the sum.
  const float p55 = fixed_charges[0] * x[54];
  const float p56 = fixed_charges[1] * x[55];
  const float p57 = fixed_charges[2] * x[56];

  // The value is the negation of W; starting W with -p55 decides the sign of
  // a zero result (all zeros give +0, x55 = -0 alone gives -0).
  const double w = -static_cast<double>(p55) - f - static_cast<double>(p56) - static_cast<double>(p57);
  return -static_cast<float>(w);
}

}  // namespace models::quenral
