#include "models/linear/orlathen.h"

#include <array>
#include <iterator>

#include "base/numbers.h"
#include "models/weighted_sum.h"

namespace models::orlathen {
namespace {

constexpr std::size_t shared_count = 8;  // x1..x8 share the weight g
constexpr double g = 12.822715454568;
constexpr double K = 14104.9870000248;  // 1100 g

// Whole-number charges c(9)..c(37) of x9..x37, single precision.
constexpr float charge[] = {
    20.0f,  520.0f, 20.0f,  100.0f, 20.0f,  80.0f,  550.0f, 80.0f,  400.0f, 16.0f,
    50.0f,  80.0f,  300.0f, 500.0f, 500.0f, 500.0f, 500.0f, 500.0f, 320.0f, 40.0f,
    40.0f,  200.0f, 200.0f, 80.0f,  10.0f,  600.0f, 420.0f, 7500.0f, 9300.0f,
};
static_assert(shared_count + std::size(charge) == N);

constexpr std::array<double, shared_count> shared_weights = [] {
  std::array<double, shared_count> w{};
  w.fill(g);
  return w;
}();

}  // namespace

float objective(const float* x) {
  // The negated charge sum is kept in single precision: each product is
  // rounded to float before it meets the float running sum, so a large charge
  // carries a float's rounding into the value.
  const float* charged = x + shared_count;
  float negated_charges = -charge[0] * charged[0];
  for (std::size_t i = 1; i < std::size(charge); ++i) {
    const float product = -charge[i] * charged[i];
    negated_charges += product;
  }
  const double d = add_weighted(static_cast<double>(negated_charges), x, shared_weights.data(),
                                shared_count);
  return static_cast<float>(K - d);
}

}  // namespace models::orlathen
