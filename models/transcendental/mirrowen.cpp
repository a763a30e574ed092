#include "models/transcendental/mirrowen.h"

#include "crmath/crmath.h"

#include "base/numbers.h"

namespace models::mirrowen {
namespace {

constexpr double weight[N] = {4386.0, 4442.0, 2367.0, 985.0, 4329.0,
                              2890.0, 1327.0, 4317.0, 4699.0, 3032.0};

// Decay rates, 15 significant digits each; the argument multiplies the input
// by the negated rate, so it is −(a·x) rounded once.
constexpr double rate[N] = {0.620535151326082, 0.257528329040651, 0.851060503615542,
                            0.306392275145139, 1.82296312561686,  0.557390442431207,
                            1.06341999321647,  2.47892587762055,  0.516911238877638,
                            0.296380772427643};

double term(const float* x, std::size_t i) {
  return weight[i] * crmath::exp(static_cast<double>(x[i]) * -rate[i]);
}

}  // namespace

float objective(const float* x) {
  // In the order of the inputs; nothing is rounded to single before the end.
  double sum = term(x, 0);
  for (std::size_t i = 1; i < N; ++i) sum += term(x, i);
  return static_cast<float>(sum);
}

}  // namespace models::mirrowen
