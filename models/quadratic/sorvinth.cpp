#include "models/quadratic/sorvinth.h"

#include <iterator>

#include "base/numbers.h"

namespace models::sorvinth {

static_assert(std::size(coefficients) == 250);
static_assert(std::size(linear_weights) == 10);

namespace {

// (c * x) * x in double: the coefficient meets the widened input first.
double quadratic_term(std::size_t k, float x) {
  const double xk = x;
  return (coefficients[k] * xk) * xk;
}

// A linear charge is a float product, rounded before it is widened.
double linear_charge(std::size_t t, float x) { return static_cast<double>(linear_weights[t] * x); }

}  // namespace

double part(std::size_t i, float x) { return i < 250 ? quadratic_term(i, x) : linear_charge(i - 250, x); }

float objective(const float* x) {
  // The quadratic sum starts with the first term, in input order.
  double q = quadratic_term(0, x[0]);
  for (std::size_t k = 1; k < 250; ++k) q += quadratic_term(k, x[k]);

  // The value is the negation of W = -Q - p1 - ... - p10.
  double w = -q;
  for (std::size_t t = 0; t < 10; ++t) w -= linear_charge(t, x[250 + t]);
  return -static_cast<float>(w);
}

}  // namespace models::sorvinth
