#include "models/correlation/zelvoss.h"

#include "base/numbers.h"

namespace models::zelvoss {

float objective(const float* x) { return correlation::evaluate<N>(terms, x); }

}  // namespace models::zelvoss
