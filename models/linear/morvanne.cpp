#include "models/linear/morvanne.h"

#include <array>
#include <iterator>

#include "base/numbers.h"
#include "models/linear/morvanne_weights.h"
#include "models/linear/single_products.h"
#include "models/weighted_sum.h"

namespace models::morvanne {
namespace {

constexpr std::size_t connections = std::size(morvanne_weights::connection);
static_assert(connections == 177);
static_assert(connections + std::size(morvanne_weights::single) == N);

// -w1(e): the value is the negation of a sum over negated terms, which
// decides the sign of a zero value.
constexpr std::array<double, connections> negated_connection_weights = [] {
  std::array<double, connections> w{};
  for (std::size_t e = 0; e < connections; ++e) w[e] = -morvanne_weights::connection[e];
  return w;
}();

}  // namespace

// x1..x177 with their double weights, then x178..x364 with single-precision
// products.
float objective(const float* x) {
  const double s = weighted_sum(x, negated_connection_weights.data(), connections);
  return -static_cast<float>(subtract_single_products(s, x + connections, morvanne_weights::single,
                                                       std::size(morvanne_weights::single)));
}

}  // namespace models::morvanne
