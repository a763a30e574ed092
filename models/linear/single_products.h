// A step two linear models share after their double sum: products of a
// single-precision weight and an input, each formed and rounded in single
// precision, widened and subtracted from the double running sum in order.
#pragma once

#include <cstddef>

#include "base/numbers.h"

namespace models {

inline double subtract_single_products(double sum, const float* x, const float* w, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    // The float product overflows on its own (to inf) long before the double
    // sum could; that is part of these models.
    const float product = w[i] * x[i];
    sum -= static_cast<double>(product);
  }
  return sum;
}

}  // namespace models
