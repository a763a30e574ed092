// The block-cost form: inputs in consecutive blocks of equal length, every
// input of a block carrying the block's weight. A member is only data: its
// block length and its list of block weights.
//
// Each input is multiplied by its weight on its own (a block is not added up
// first), and the products are added in index order, the running sum starting
// with the first one; the double sum is rounded once to float. A block may
// have no weight: its inputs are read with the point but form no term and are
// never looked at, so whatever they hold cannot reach the value.
#pragma once

#include <array>
#include <cstddef>
#include <optional>

#include "base/numbers.h"
#include "models/weighted_sum.h"

namespace models::blockcost {

// A block's weight, or std::nullopt for a block without weight.
using block_weight = std::optional<double>;

// A stretch of consecutive inputs that all form terms, [begin, end).
struct run {
  std::size_t begin = 0;
  std::size_t end = 0;
};

// A member expanded once, at compile time, to a weight per input and the runs
// of inputs that form terms, so that evaluation is a plain loop over them.
template <std::size_t T, std::size_t B>
struct expanded {
  static constexpr std::size_t input_count = T * B;
  std::array<double, T * B> weight{};  // 0 for the inputs of a block without weight (never read)
  std::array<run, B> runs{};
  std::size_t run_count = 0;
};

// Not constexpr on purpose: reaching it during a compile-time expansion is a
// build error.
inline void a_member_needs_a_weighted_block() {}

template <std::size_t T, std::size_t B>
constexpr expanded<T, B> expand(const block_weight (&weights)[B]) {
  static_assert(T > 0 && B > 0);
  expanded<T, B> form{};
  bool in_run = false;
  for (std::size_t b = 0; b < B; ++b) {
    if (!weights[b]) {
      in_run = false;
      continue;
    }
    for (std::size_t i = T * b; i < T * (b + 1); ++i) form.weight[i] = *weights[b];
    if (in_run) {
      form.runs[form.run_count - 1].end = T * (b + 1);
    } else {
      form.runs[form.run_count++] = {T * b, T * (b + 1)};
      in_run = true;
    }
  }
  // A member with no weighted block would have no first term to start from.
  // Members expand at compile time, where this call stops the build.
  if (form.run_count == 0) a_member_needs_a_weighted_block();
  return form;
}

template <std::size_t T, std::size_t B>
float evaluate(const expanded<T, B>& form, const float* x) {
  const run& first = form.runs[0];
  double sum = weighted_sum(x + first.begin, form.weight.data() + first.begin, first.end - first.begin);
  for (std::size_t r = 1; r < form.run_count; ++r) {
    const run& next = form.runs[r];
    sum = add_weighted(sum, x + next.begin, form.weight.data() + next.begin, next.end - next.begin);
  }
  return static_cast<float>(sum);
}

}  // namespace models::blockcost
