#include "models/transcendental/quenmoss.h"

#include "crmath/crmath.h"

#include "base/numbers.h"

namespace models::quenmoss {
namespace {

// Linear weights of x1 … x16, single precision.
constexpr float allocation_weight[16] = {10.0f, 15.0f, 20.0f, 10.0f, 5.0f,  5.0f,  30.0f, 10.0f,
                                         25.0f, 20.0f, 15.0f, 20.0f, 30.0f, 10.0f, 10.0f, 30.0f};

// Blocks 1 and 3 form group 1, blocks 2 and 4 group 2; each total is added
// left to right in this order.
constexpr std::size_t group1[8] = {0, 1, 2, 3, 8, 9, 10, 11};
constexpr std::size_t group2[8] = {4, 5, 6, 7, 12, 13, 14, 15};

float group_total(const float* x, const std::size_t (&inputs)[8]) {
  float total = x[inputs[0]];
  for (std::size_t i = 1; i < 8; ++i) total += x[inputs[i]];
  return total;
}

}  // namespace

float objective(const float* x) {
  const float p1 = crmath::powf(group_total(x, group1), 2.5f);
  const float p2 = crmath::powf(group_total(x, group2), 2.5f);
  float s = 50.0f * p1 + 70.0f * p2;
  for (std::size_t i = 0; i < 16; ++i) s += allocation_weight[i] * x[i];
  // Going through the negated sum W decides the sign of a zero value: with
  // every allocation 0 and x17 = x18 = −0, W is +0 and the value −0.
  const float w = -s + x[16] * -2000.0f;
  return -w + 2500.0f * x[17];
}

}  // namespace models::quenmoss
