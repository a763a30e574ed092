#include "models/gridpartition/korbesh.h"

#include "base/numbers.h"
#include "models/gridpartition/grid_form.h"

namespace models::korbesh {

static_assert(N == gridpartition::classes * gridpartition::node_count(member));

float objective(const float* x) { return gridpartition::evaluate<member>(x); }

}  // namespace models::korbesh
