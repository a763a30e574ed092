#include "models/quadratic/plovane.h"

#include "base/numbers.h"

namespace models::plovane {

float objective(const float* x) {
  const double x1 = x[0], x2 = x[1], x3 = x[2], x4 = x[3], x5 = x[4], x6 = x[5];
  const double x7 = x[6], x8 = x[7], x9 = x[8], x10 = x[9], x11 = x[10], x12 = x[11];

  // Each sum from the left, as the model writes it.
  const double a = a_weights[0] * x3 + a_weights[1] * x4 + a_weights[2] * x7 + a_weights[3] * x8 + a_constant;
  const double b = b_weights[0] * x5 + b_weights[1] * x6 + b_weights[2] * x9 + b_weights[3] * x10 + b_constant;
  const double s = x1 * a + x2 * b;
  // The model is stated as the negation of W; going through W makes an exact
  // zero come out as -0.
  const double w = -s - x11_weight * x11 - x12_weight * x12;
  return -static_cast<float>(w);
}

}  // namespace models::plovane
