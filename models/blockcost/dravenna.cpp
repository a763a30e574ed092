#include "models/blockcost/dravenna.h"

#include <iterator>

#include "base/numbers.h"
#include "models/blockcost/block_cost_form.h"

namespace models::dravenna {
namespace {

constexpr std::size_t block_length = 3;
constexpr blockcost::block_weight weights[] = {
    0.57, 0.94, 0.33, 0.33, -3.59, 0.63, 1.1, 0.64, -3.54, 0.59,  // blocks 1..10
    0.6, 0.22, -4.8, -3.58, 0.09, 0.8, 0.93, -4.61, -3.76, 0.96,  // blocks 11..20
    0.52, 0.49, -4.42, -3.63, 0.04, 0.91, 0.1, -4.76, -3.86, 0.3,  // blocks 21..30
    0.23, 0.19, 0.17, 0.44, 0.92, 0.18, 0.98, 0.11, 0.41, 0.26,  // blocks 31..40
    0.71, 0.12, 0.32, 0.51, 0.26, 0.03, 0.73, 0.58, 0.46, 0.55,  // blocks 41..50
    0.23, 0.62, 0.4, 0.99, 0.89, 0.8, 0.26, 0.68,  // blocks 51..58
};

constexpr auto form = blockcost::expand<block_length>(weights);
static_assert(form.input_count == N && std::size(weights) == 58);

}  // namespace

float objective(const float* x) { return blockcost::evaluate(form, x); }

}  // namespace models::dravenna
