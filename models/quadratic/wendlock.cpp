#include "models/quadratic/wendlock.h"

#include <iterator>

#include "base/numbers.h"

namespace models::wendlock {

static_assert(std::size(doubled_targets) == 60);

// All double: the difference first, then the product.
double part(std::size_t i, float x) {
  const double xi = x;
  return (doubled_targets[i] - xi) * xi;
}

float objective(const float* x) {
  // The terms are added in input order starting with the first. Near the
  // targets the value is the small difference of two numbers near 7.3e8, so
  // this order fixes its last printed digit.
  double s = part(0, x[0]);
  for (std::size_t i = 1; i < 60; ++i) s += part(i, x[i]);
  const double w = 0.001 * s - offset;
  return -static_cast<float>(w);
}

}  // namespace models::wendlock
