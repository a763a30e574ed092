#include "models/quadratic/sorvinth.h"

#include <iterator>

#include "frame/numbers.h"

namespace models::sorvinth {

static_assert(std::size(coefficients) == 250);
static_assert(std::size(linear_weights) == 10);

namespace {

// (c * x) * x in double: the coefficient meets the widened input first.
double quadratic_term(const float* x, std::size_t k) {
  const double xk = x[k];
  return (coefficients[k] * xk) * xk;
}

}  // namespace

float objective(const float* x) {
  // The quadratic sum starts with the first term, in input order.
  double q = quadratic_term(x, 0);
  for (std::size_t k = 1; k < 250; ++k) q += quadratic_term(x, k);

  // The value is the negation of W = -Q - p1 - ... - p10; each linear charge
  // is a float product, rounded before it is widened and subtracted.
  double w = -q;
  for (std::size_t t = 0; t < 10; ++t) {
    const float p = linear_weights[t] * x[250 + t];
    w -= static_cast<double>(p);
  }
  return -static_cast<float>(w);
}

}  // namespace models::sorvinth
