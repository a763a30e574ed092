#include "models/transcendental/glenmarrow.h"

#include "base/numbers.h"
#include "models/transcendental/cube_root_means.h"

namespace models::glenmarrow {
namespace {

using transcendental::cube_root_mean_fixed;
using transcendental::cube_root_mean_fixed_mixed;
using transcendental::cube_root_mean_pair;

// x1 … x12 are the loads of four groups of three units, x17 … x28 their
// temperature differences. The pair-form units are the first two of each
// group, listed here in the order their areas are added:
// {load, first difference, second difference} as indices into x.
struct pair_unit {
  std::size_t load;
  std::size_t first;
  std::size_t second;
};
constexpr pair_unit pair_units[8] = {{0, 16, 17},  {1, 17, 18},  {3, 19, 20},  {4, 20, 21},
                                     {6, 22, 23},  {7, 23, 24},  {9, 25, 26},  {10, 26, 27}};

// The third unit of each group has zero difference and is priced straight
// from its load: 300·Z to 15 digits, a literal rather than 300·Z at run time.
constexpr std::size_t zero_difference_loads[4] = {2, 5, 8, 11};
constexpr double zero_difference_weight = 29995.6190569812;

// x13, x14 against the fixed difference 70 (differences x29, x30).
constexpr float single_k = 35.0f;
constexpr float single_u = 70.0f;

// x15, x16 against the fixed differences 30 and 180 (differences x31, x32).
struct mixed_unit {
  std::size_t load;
  std::size_t difference;
  float k;
  double h;
};
constexpr mixed_unit mixed_units[2] = {{14, 30, 30.0f, 15.0}, {15, 31, 180.0f, 90.0}};
constexpr double mixed_load_factor = 1.2;

// x33 … x44 enter only linearly.
constexpr std::size_t linear_first = 32;
constexpr std::size_t linear_end = 44;

constexpr double area_weight = 150.0;         // on double areas
constexpr float single_area_weight = 150.0f;  // on the single areas of x13, x14
constexpr float mixed_load_weight = 80.0f;
constexpr float single_load_weight = 15.0f;
constexpr float linear_weight = 5500.0f;
constexpr double divisor_guard = 1e-06;
constexpr double constant_cost = 0.0024;

// Twice the load is exact in single precision; the quotient is double, with
// a guard so that a zero mean never divides.
double pair_area(const float* x, const pair_unit& unit) {
  const float twice_load = x[unit.load] + x[unit.load];
  const double mean = cube_root_mean_pair(x[unit.first], x[unit.second]);
  return static_cast<double>(twice_load) / (mean + divisor_guard);
}

// A single quotient with no guard on the divisor.
float single_area(const float* x, std::size_t load, std::size_t difference) {
  const float twice_load = x[load] + x[load];
  return twice_load / cube_root_mean_fixed(x[difference], single_k, single_u);
}

// A double quotient with no guard on the divisor.
double mixed_area(const float* x, const mixed_unit& unit) {
  const double mean = cube_root_mean_fixed_mixed(x[unit.difference], unit.k, unit.h);
  return (mixed_load_factor * static_cast<double>(x[unit.load])) / mean;
}

}  // namespace

float objective(const float* x) {
  double pair_areas = pair_area(x, pair_units[0]);
  for (std::size_t i = 1; i < 8; ++i) pair_areas += pair_area(x, pair_units[i]);

  double v = area_weight * (mixed_area(x, mixed_units[0]) + mixed_area(x, mixed_units[1]));
  v += area_weight * pair_areas;
  // The two single areas are added and priced in single precision.
  const float single_cost = single_area_weight * (single_area(x, 12, 28) + single_area(x, 13, 29));
  v += static_cast<double>(single_cost);

  // Load and linear costs: each product is rounded to single, then widened.
  v += static_cast<double>(mixed_load_weight * x[14]);
  v += static_cast<double>(mixed_load_weight * x[15]);
  v += static_cast<double>(single_load_weight * x[12]);
  v += static_cast<double>(single_load_weight * x[13]);
  for (std::size_t i = linear_first; i < linear_end; ++i) v += static_cast<double>(linear_weight * x[i]);

  for (const std::size_t load : zero_difference_loads) {
    v += zero_difference_weight * static_cast<double>(x[load]);
  }
  v += constant_cost;  // last, so that it shows beside any other terms
  return static_cast<float>(v);
}

}  // namespace models::glenmarrow
