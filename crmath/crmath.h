// Correctly rounded exp and powf of our own, and sqrt as the processor's
// instruction: the same result, to the last bit, on every machine.
//
// The C library picks its exp and powf by processor when a program starts,
// and the versions disagree in the last bit now and then. These return the
// exact value rounded to nearest (ties to even), which every correct
// implementation must return, computed in plain IEEE double arithmetic (no
// fused multiply-add, no x87, no C library maths); special values are those
// the C library gives. How and why they are right: crmath/README.md.
//
// They assume the processor's default floating-point state (round to
// nearest, subnormals neither flushed nor treated as zero).
#pragma once

#include "base/numbers.h"

namespace crmath {

// e^x rounded to the nearest double.
double exp(double x);

// x^y rounded to the nearest float; special cases as C's powf.
float powf(float x, float y);

// IEEE square root is correctly rounded by definition. The crmath target
// compiles its users with -fno-math-errno, so this is the square-root
// instruction, with no call into the C library to set errno for a negative
// argument (the value, the processor's NaN, is the same either way).
inline double sqrt(double x) { return __builtin_sqrt(x); }

}  // namespace crmath
