#include "models/blockcost/dravisk.h"

#include <iterator>

#include "base/numbers.h"
#include "models/blockcost/block_cost_form.h"

namespace models::dravisk {
namespace {

constexpr std::size_t block_length = 3;

// Block 53 (x157..x159) has no weight: its inputs are read with the point and
// never used. Block 21 weighs exactly 1, so its products are the inputs.
constexpr blockcost::block_weight weights[] = {
    0.45, 0.67, 1.03, -8.85, -9.11, 1.75, 1.57, 1.05, -7.82, 0.13,  // blocks 1..10
    0.47, 0.34, -8.81, -9.07, 0.6, 0.65, 0.75, -9.52, -8.69, 0.83,  // blocks 11..20
    1, 0.44, -8.64, -8.83, 0.87, 0.4, 0.8, -8.69, -9.34, 0.2,  // blocks 21..30
    0.62, 0.35, 0.59, 0.92, 0.76, 0.38, 0.08, 0.53, 0.93, 0.57,  // blocks 31..40
    0.01, 0.16, 0.31, 0.17, 0.26, 0.69, 0.45, 0.23, 0.15, 0.54,  // blocks 41..50
    0.08, 0.11, std::nullopt, 0.82, 0.08, 0.26, 0.43, 0.18,  // blocks 51..58
};

constexpr auto form = blockcost::expand<block_length>(weights);
static_assert(form.input_count == N && std::size(weights) == 58);

}  // namespace

float objective(const float* x) { return blockcost::evaluate(form, x); }

}  // namespace models::dravisk
