#include "models/blockcost/dravolt.h"

#include <iterator>

#include "base/numbers.h"
#include "models/blockcost/block_cost_form.h"

namespace models::dravolt {
namespace {

constexpr std::size_t block_length = 3;
constexpr blockcost::block_weight weights[] = {
    1.74, 1.45, -7.38, -5.6, 1.7, 1.18, -7.21, -5.45, 0.3, -7.71,  // blocks 1..10
    -6.28, -7.74, 0.84, 0.05, 0.94, 0.81, 0.79, 0.05, 0.65, 0.97,  // blocks 11..20
    0.57, 0.26, 0.45, 0.1,  // blocks 21..24
};

constexpr auto form = blockcost::expand<block_length>(weights);
static_assert(form.input_count == N && std::size(weights) == 24);

}  // namespace

float objective(const float* x) { return blockcost::evaluate(form, x); }

}  // namespace models::dravolt
