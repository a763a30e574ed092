#include "models/transcendental/caddoram.h"

#include "crmath/crmath.h"

#include "base/numbers.h"

namespace models::caddoram {
namespace {

constexpr double weight[12] = {250.0, 550.0, 250.0, 1000.0, 300.0, 800.0,
                               200.0, 1200.0, 250.0, 250.0,  450.0, 700.0};

double pair_value(const float* x, std::size_t j) {
  const double u = x[2 * j], v = x[2 * j + 1];
  return weight[j] * crmath::exp(u + 0.6 * v);
}

}  // namespace

float objective(const float* x) {
  double sum = pair_value(x, 0);
  for (std::size_t j = 1; j < 12; ++j) sum += pair_value(x, j);
  return static_cast<float>(sum);
}

}  // namespace models::caddoram
