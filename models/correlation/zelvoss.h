// zelvoss: the windowed correlation energy of 20 signs, windows of three
// positions at lags 1 and 2, less the energy of a constant sequence (90). With
// windows of three the polynomial is quadratic: 38 terms of the lag-two rule.
#pragma once

#include <cstddef>

#include "models/correlation/correlation_form.h"

namespace models::zelvoss {
inline constexpr std::size_t N = 20;
float objective(const float* x);

inline constexpr auto terms = correlation::lag_two_terms<N>();
static_assert(terms.size() == 38);
}  // namespace models::zelvoss
