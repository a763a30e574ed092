#include "models/transcendental/ferrowind.h"

#include "crmath/crmath.h"

#include "base/numbers.h"
#include "models/transcendental/cube_root_means.h"

namespace models::ferrowind {
namespace {

using transcendental::cube_root_mean_fixed;
using transcendental::cube_root_mean_fixed_mixed;
using transcendental::cube_root_mean_pair;
using transcendental::zero_difference_factor;

// x1 … x15 are the loads of five groups of three units, x22 … x36 their
// temperature differences, three per group.
constexpr std::size_t group_loads = 15;
constexpr std::size_t group_differences = 21;

// x16 … x20 and their differences x37 … x41: units against one fixed
// difference u, with k = u / 2.
struct fixed_unit {
  float k;
  float u;
};
constexpr std::size_t fixed_loads = 15;
constexpr std::size_t fixed_differences = 36;
constexpr fixed_unit fixed_units[5] = {{10.0f, 20.0f}, {40.0f, 80.0f}, {30.0f, 60.0f},
                                       {30.0f, 60.0f}, {10.0f, 20.0f}};

// x21 with difference x42: the mixed form against the fixed difference 40.
constexpr std::size_t mixed_load = 20;
constexpr std::size_t mixed_difference = 41;
constexpr float mixed_k = 40.0f;
constexpr double mixed_h = 20.0;

// x43 … x58 enter only linearly.
constexpr std::size_t linear_first = 42;
constexpr std::size_t linear_last = 57;

constexpr float area_weight = 1200.0f;
constexpr float fixed_load_weight = 10.0f;
constexpr float mixed_load_weight = 140.0f;
constexpr float linear_weight = 5500.0f;
constexpr float cost_exponent = 0.6f;
// Added in double under the price and to the pair-form divisor.
constexpr double guard = 1e-06;

// Pair-form area: the load over the mean plus a guard, in double, so a zero
// mean never divides.
double pair_area(float load, float a, float b) {
  const double mean = cube_root_mean_pair(a, b);
  return static_cast<double>(load) / (mean + guard);
}

// Cost of the group unit with load x[load]: in each group of three the first
// unit takes the mean of the first and second difference, the second of the
// second and third, and the third is a zero-difference unit.
float group_unit_cost(const float* x, std::size_t load) {
  const float* difference = x + group_differences + 3 * (load / 3);
  switch (load % 3) {
    case 0:
      return area_cost(pair_area(x[load], difference[0], difference[1]));
    case 1:
      return area_cost(pair_area(x[load], difference[1], difference[2]));
    default:
      return area_cost(zero_difference_factor * static_cast<double>(x[load]));
  }
}

// Fixed-difference areas are single quotients with no guard on the divisor.
float fixed_unit_cost(const float* x, std::size_t i) {
  const float mean = cube_root_mean_fixed(x[fixed_differences + i], fixed_units[i].k, fixed_units[i].u);
  return area_cost(x[fixed_loads + i] / mean);
}

float mixed_unit_cost(const float* x) {
  const float mean = cube_root_mean_fixed_mixed(x[mixed_difference], mixed_k, mixed_h);
  return area_cost(x[mixed_load] / mean);
}

}  // namespace

float area_cost(double area) {
  return crmath::powf(static_cast<float>(area + guard), cost_exponent);
}

float objective(const float* x) {
  // Every partial sum below is single precision, in this order.
  float groups = group_unit_cost(x, 0);
  for (std::size_t load = 1; load < group_loads; ++load) groups += group_unit_cost(x, load);
  float fixed = fixed_unit_cost(x, 0);
  for (std::size_t i = 1; i < 5; ++i) fixed += fixed_unit_cost(x, i);

  float s = area_weight * groups + area_weight * mixed_unit_cost(x);
  s += mixed_load_weight * x[mixed_load];
  s += area_weight * fixed;
  for (std::size_t i = 0; i < 5; ++i) s += fixed_load_weight * x[fixed_loads + i];

  // The sixteen linear inputs go through the negated sum W: the value is −0
  // only when W cancels to +0 and x58 is −0.
  float w = -s + x[linear_first] * -linear_weight;
  for (std::size_t i = linear_first + 1; i < linear_last; ++i) w += x[i] * -linear_weight;
  return -w + linear_weight * x[linear_last];
}

}  // namespace models::ferrowind
