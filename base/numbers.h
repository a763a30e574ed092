// Number conventions shared by every model, crmath and the frame.
//
// Each model prescribes the precision of every step. That only holds if a
// float expression is evaluated in float (not silently in a wider register)
// and the compiler is not allowed to re-associate or fuse operations.
#pragma once

#include <cfloat>

#if !defined(FLT_EVAL_METHOD) || FLT_EVAL_METHOD != 0
#error "float expressions must be evaluated in float precision (FLT_EVAL_METHOD == 0)"
#endif

#if defined(__FAST_MATH__)
#error "fast-math reorders floating-point arithmetic and breaks the models' exact values"
#endif


static_assert(sizeof(float) == 4 && FLT_MANT_DIG == 24, "float must be IEEE single precision");
static_assert(sizeof(double) == 8 && DBL_MANT_DIG == 53, "double must be IEEE double precision");
