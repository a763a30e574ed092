#include "models/gridpartition/kornelt.h"

#include "base/numbers.h"
#include "models/gridpartition/grid_form.h"

namespace models::kornelt {

static_assert(N == gridpartition::classes * gridpartition::node_count(member));

float objective(const float* x) { return gridpartition::evaluate<member>(x); }

}  // namespace models::kornelt
