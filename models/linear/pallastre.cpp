#include "models/linear/pallastre.h"

#include <array>
#include <iterator>

#include "base/numbers.h"
#include "models/weighted_sum.h"

namespace models::pallastre {
namespace {

constexpr std::size_t first_block = 170;  // x1..x170: weight 0.05 or 0.95
constexpr double low_weight = 0.05;
constexpr double high_weight = 0.95;
constexpr double second_block_weight = 0.2;  // x171..x470

// The indices i <= 170 whose input carries the high weight, increasing.
constexpr int high_places[] = {
    3,   5,   12,  15,  17,  19,  21,  25,  29,  34,  35,  39,  45,  50,  51,  55,  61,
    66,  67,  74,  76,  79,  81,  86,  91,  94,  100, 101, 104, 107, 109, 111, 115, 119,
    121, 128, 129, 131, 135, 139, 142, 146, 147, 151, 155, 157, 159, 163, 165, 169,
};
static_assert(std::size(high_places) == 50);

constexpr bool strictly_increasing_within_first_block() {
  int previous = 0;
  for (int place : high_places) {
    if (place <= previous || place > static_cast<int>(first_block)) return false;
    previous = place;
  }
  return true;
}
static_assert(strictly_increasing_within_first_block());

// -w(i) for x1..x470. The sum runs over the negated weights and is negated
// once rounded: an all-zero point then sums to -0 and prints as +0.
constexpr std::array<double, N> negated_weights = [] {
  std::array<double, N> w{};
  for (std::size_t i = 0; i < first_block; ++i) w[i] = -low_weight;
  for (int place : high_places) w[static_cast<std::size_t>(place - 1)] = -high_weight;
  for (std::size_t i = first_block; i < N; ++i) w[i] = -second_block_weight;
  return w;
}();

}  // namespace

float objective(const float* x) {
  return -static_cast<float>(weighted_sum(x, negated_weights.data(), N));
}

}  // namespace models::pallastre
