#include "models/linear/trelloway.h"

#include <iterator>

#include "base/numbers.h"
#include "models/linear/trelloway_weights.h"
#include "models/weighted_sum.h"

namespace models::trelloway {

static_assert(std::size(trelloway_weights::weight) == N);

// Every input is multiplied by its own weight; the common step 0.0013 is not
// taken out, since the weights are the decimals themselves.
float objective(const float* x) {
  return static_cast<float>(weighted_sum(x, trelloway_weights::weight, N));
}

}  // namespace models::trelloway
