#include "models/correlation/zeltane.h"

#include "base/numbers.h"

namespace models::zeltane {

float objective(const float* x) { return correlation::evaluate<N>(terms, x); }

}  // namespace models::zeltane
