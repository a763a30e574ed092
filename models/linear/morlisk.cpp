#include "models/linear/morlisk.h"

#include <array>
#include <iterator>

#include "base/numbers.h"
#include "models/linear/single_products.h"
#include "models/weighted_sum.h"

namespace models::morlisk {
namespace {

// Cost weights a(i) of x1..x20, four inputs a row.
constexpr double cost[] = {
    6.2,  9.4,  7.6,  10.2,  // x1..x4
    1.67, 2.53, 2.05, 2.75,  // x5..x8
    3.58, 5.42, 4.39, 5.89,  // x9..x12
    4.53, 6.87, 5.55, 7.45,  // x13..x16
    2.62, 3.98, 3.22, 4.32,  // x17..x20
};
static_assert(std::size(cost) == 20);

// Revenue weights r(i) of x21..x32: this pattern four times over.
constexpr double revenue_pattern[3] = {10.5, 11.2, 12.5};
constexpr std::size_t revenue_count = 12;

// Whole-number weights of x33..x41, whose products are single precision.
constexpr float fixed[] = {260.0f, 70.0f, 150.0f, 190.0f, 110.0f, 310.0f, 470.0f, 380.0f, 510.0f};
static_assert(std::size(fixed) == 9);

constexpr std::size_t double_count = std::size(cost) + revenue_count;
static_assert(double_count + std::size(fixed) == N);

// The negated weights of x1..x32 (-a(i), then +r(i)): the value is the
// negation of a sum over negated terms, which decides the sign of a zero.
constexpr std::array<double, double_count> negated_weights = [] {
  std::array<double, double_count> w{};
  for (std::size_t i = 0; i < std::size(cost); ++i) w[i] = -cost[i];
  for (std::size_t i = 0; i < revenue_count; ++i) w[std::size(cost) + i] = revenue_pattern[i % 3];
  return w;
}();

}  // namespace

float objective(const float* x) {
  const double s = weighted_sum(x, negated_weights.data(), double_count);
  return -static_cast<float>(subtract_single_products(s, x + double_count, fixed, std::size(fixed)));
}

}  // namespace models::morlisk
