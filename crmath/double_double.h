// Sums and products of doubles carried exactly in two doubles, with plain
// IEEE operations only (no fused multiply-add). Every step relies on round to
// nearest and on the compiler keeping each operation as written, which
// -ffp-contract=off and the guards of base/numbers.h ensure.
#pragma once

#include "base/numbers.h"

namespace crmath {

struct double_double {
  double hi;
  double lo;
};

// a + b = hi + lo exactly, for any a and b (Knuth's two-sum).
inline double_double two_sum(double a, double b) {
  const double s = a + b;
  const double b_part = s - a;
  const double a_part = s - b_part;
  return {s, (a - a_part) + (b - b_part)};
}

// a + b = hi + lo exactly, when |a| >= |b| or a is 0 (Dekker's fast two-sum).
inline double_double fast_two_sum(double a, double b) {
  const double s = a + b;
  return {s, b - (s - a)};
}

// a = hi + lo with hi holding the upper 26 significant bits (Veltkamp's
// split), so that products of halves are exact in double.
inline double_double split(double a) {
  constexpr double splitter = 0x1p27 + 1.0;
  const double t = splitter * a;
  const double hi = t - (t - a);
  return {hi, a - hi};
}

// a·b = hi + lo exactly (Dekker's product), as long as nothing overflows and
// a·b does not underflow; there the error of lo is a few 2^-1074 at most.
inline double_double two_product(double a, double b) {
  const double p = a * b;
  const double_double as = split(a), bs = split(b);
  const double e = ((as.hi * bs.hi - p) + as.hi * bs.lo + as.lo * bs.hi) + as.lo * bs.lo;
  return {p, e};
}

}  // namespace crmath
