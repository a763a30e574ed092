#include "models/blockcost/dravmoor.h"

#include <iterator>

#include "base/numbers.h"
#include "models/blockcost/block_cost_form.h"

namespace models::dravmoor {
namespace {

constexpr std::size_t block_length = 4;
constexpr blockcost::block_weight weights[] = {
    0.87, -7.42, 1.06, 0.58, 0.63, 0.32, 0.13, 0.58, 0.29, 0.27,  // blocks 1..10
    -7.92, 0.04, 0.11, 0.88, 0.26, -8.88, 0.01, 0.18, 0.09, 0.47,  // blocks 11..20
    -8.2, -0.27, 0.32, 0.65, -8.08, 0.67, 0.19, 0.46, 0.16, 0.64,  // blocks 21..30
    0.19, 0.48, 0.59, 0.38, 0.25, 0.62, 0.82, 0.73, 0.58, 0.91,  // blocks 31..40
    0.82, 0.59, 0.43, 0.16, 0.42, 0.6, 0.7, 0.64, 0.07, 0.53,  // blocks 41..50
    0.41, 0.72,  // blocks 51..52
};

constexpr auto form = blockcost::expand<block_length>(weights);
static_assert(form.input_count == N && std::size(weights) == 52);

}  // namespace

float objective(const float* x) { return blockcost::evaluate(form, x); }

}  // namespace models::dravmoor
