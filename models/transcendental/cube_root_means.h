// The cube-root mean of two temperature differences that ferrowind and
// glenmarrow divide their loads by:
//
//   mean(a, b) = (0.5·a·b·(a + b) + 1e-06)^0.33333
//
// in three forms that differ only in the precision of the product under the
// root. Each form rounds its guarded base to single precision and takes the
// single-precision power with the single-precision exponent 0.33333, so the
// result is a float whatever precision the product was formed in.
#pragma once

#include "base/numbers.h"

namespace models::transcendental {

// Added in double precision under every root, and to the divisor of the
// pair-form areas.
inline constexpr double mean_guard = 1e-06;

// The nearest float to 0.33333, deliberately not one third.
inline constexpr float mean_exponent = 0.33333f;

// The reciprocal of the guarded mean at two zero differences plus the divisor
// guard, 1 / ((1e-06)^0.33333 + 1e-06), to 15 significant digits. A literal:
// forming it through cube_root_mean_pair gives 99.98540363…, which differs in
// the eighth digit.
inline constexpr double zero_difference_factor = 99.9853968566039;

// Both differences are inputs. 0.5·a·b is exact in double, a + b is a single
// sum, the guarded product is rounded to single before the root.
float cube_root_mean_pair(float a, float b);

// One difference is the input t, the other the constant u, with k = u / 2.
// Every product is single precision; only the guard is added in double.
float cube_root_mean_fixed(float t, float k, float u);

// One difference is the input t, the other the constant u, with k = u and
// h = u / 2 (h a double constant). t·k is single, the rest double.
float cube_root_mean_fixed_mixed(float t, float k, double h);

}  // namespace models::transcendental
