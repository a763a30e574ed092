#include "models/quadratic/wendlock.h"

#include <iterator>

#include "frame/numbers.h"

namespace models::wendlock {

static_assert(std::size(doubled_targets) == 60);

float objective(const float* x) {
  // All double. Each term is the difference first, then the product; the
  // terms are added in input order starting with the first. Near the targets
  // the value is the small difference of two numbers near 7.3e8, so this
  // order fixes its last printed digit.
  double s = (doubled_targets[0] - static_cast<double>(x[0])) * static_cast<double>(x[0]);
  for (std::size_t i = 1; i < 60; ++i) {
    const double xi = x[i];
    s += (doubled_targets[i] - xi) * xi;
  }
  const double w = 0.001 * s - offset;
  return -static_cast<float>(w);
}

}  // namespace models::wendlock
