#include "models/transcendental/vintreve.h"

#include "crmath/crmath.h"

#include "base/numbers.h"

namespace models::vintreve {
namespace {

struct triple_term {
  double scale;   // on the first input of the triple only
  double weight;
};

constexpr triple_term triple[8] = {{0.65, 592.0}, {0.59, 582.0}, {0.52, 1200.0}, {0.7, 200.0},
                                   {0.39, 582.0}, {0.8, 850.0},  {0.65, 592.0},  {0.52, 1200.0}};

double triple_value(const float* x, std::size_t j) {
  const double u = x[3 * j], v = x[3 * j + 1], w = x[3 * j + 2];
  // The argument is added up as (β·u + v) + w.
  return triple[j].weight * crmath::exp((triple[j].scale * u + v) + w);
}

}  // namespace

float objective(const float* x) {
  double sum = triple_value(x, 0);
  for (std::size_t j = 1; j < 8; ++j) sum += triple_value(x, j);
  sum += 150.0 * crmath::exp(0.5 * static_cast<double>(x[24]));
  return static_cast<float>(sum);
}

}  // namespace models::vintreve
