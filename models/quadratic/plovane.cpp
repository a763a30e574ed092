#include "models/quadratic/plovane.h"

#include "frame/numbers.h"

namespace models::plovane {

float objective(const float* x) {
  const double x1 = x[0], x2 = x[1], x3 = x[2], x4 = x[3], x5 = x[4], x6 = x[5];
  const double x7 = x[6], x8 = x[7], x9 = x[8], x10 = x[9], x11 = x[10], x12 = x[11];

  const double a = -0.0005719 * x3 + 0.0042656 * x4 + 0.0093514 * x7 + 0.0077308 * x8 + -0.0139904;
  const double b = 0.0016371 * x5 + 0.0288996 * x6 + 0.0338147 * x9 + 0.0373349 * x10 + -0.0661588;
  const double s = x1 * a + x2 * b;
  // The model is stated as the negation of W; going through W makes an exact
  // zero come out as -0.
  const double w = -s - 0.23947 * x11 - 0.75835 * x12;
  return -static_cast<float>(w);
}

}  // namespace models::plovane
