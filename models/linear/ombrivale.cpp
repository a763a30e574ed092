#include "models/linear/ombrivale.h"

#include <array>
#include <iterator>

#include "base/numbers.h"
#include "models/weighted_sum.h"

namespace models::ombrivale {
namespace {

constexpr std::size_t periods = 24;

// The price p(t) of period t = 1..24, earned by series 1 (x1..x24) and
// series 2 (x25..x48).
constexpr double price[] = {
    50.4,   46.287, 44.187, 44.787,  45.477,  47.523,  58.359,  68.487,
    87.441, 91.395, 93.846, 94.995,  86.187,  92.295,  93.495,  92.259,
    93.795, 103.254, 103.359, 100.623, 95.418, 92.136, 82.305, 68.946,
};
static_assert(std::size(price) == periods);

constexpr double rate_series_3 = 470.2;   // x49..x72
constexpr double rate_series_4 = 592.85;  // x73..x96

// Weights of x49..x96, the inputs summed first.
constexpr std::array<double, 2 * periods> rate_weights = [] {
  std::array<double, 2 * periods> w{};
  for (std::size_t t = 0; t < periods; ++t) {
    w[t] = rate_series_3;
    w[periods + t] = rate_series_4;
  }
  return w;
}();

// Weights of x1..x48, summed after the rates: the negated price, each input
// with its own product (the two series are not added per period first).
constexpr std::array<double, 2 * periods> price_weights = [] {
  std::array<double, 2 * periods> w{};
  for (std::size_t t = 0; t < periods; ++t) {
    w[t] = -price[t];
    w[periods + t] = -price[t];
  }
  return w;
}();

static_assert(N == 4 * periods);

}  // namespace

// The fixed-rate series 3 and 4 open the sum, then the priced series 1 and 2.
float objective(const float* x) {
  const double rates = weighted_sum(x + 2 * periods, rate_weights.data(), 2 * periods);
  return static_cast<float>(add_weighted(rates, x, price_weights.data(), 2 * periods));
}

}  // namespace models::ombrivale
