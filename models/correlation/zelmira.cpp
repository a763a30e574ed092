#include "models/correlation/zelmira.h"

#include "base/numbers.h"

namespace models::zelmira {

float objective(const float* x) { return correlation::evaluate<N>(terms, x); }

}  // namespace models::zelmira
