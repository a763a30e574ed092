// zeltane: the windowed correlation energy of 25 signs, windows of three
// positions at lags 1 and 2, less the energy of a constant sequence (115). With
// windows of three the polynomial is quadratic: 48 terms of the lag-two rule.
#pragma once

#include <cstddef>

#include "models/correlation/correlation_form.h"

namespace models::zeltane {
inline constexpr std::size_t N = 25;
float objective(const float* x);

inline constexpr auto terms = correlation::lag_two_terms<N>();
static_assert(terms.size() == 48);
}  // namespace models::zeltane
