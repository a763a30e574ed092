// The correlation family's one evaluator. Each member is the windowed
// correlation energy of a sign sequence s(i) = 2·x(i) − 1, written as a fixed
// multilinear polynomial in the inputs (constant dropped). The polynomial is a
// flat list of terms built once at compile time; evaluation walks that list in
// its order, in single precision, and allocates nothing.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "base/numbers.h"
#include "models/record.h"

namespace models::correlation {

// One term: its coefficient and the inputs it multiplies, 0-based, lowest
// index first. Every term of a member has as many slots as the member's
// highest degree D; a term of lower degree points its spare slots at index N,
// one past the last input, where the evaluator keeps the value 1. A product
// with 1 is exact, so the spare factors change no bit and the walk needs no
// branch on the degree.
template <std::size_t D>
struct term {
  float coefficient;
  std::array<std::uint8_t, D> input;
};

// Sum of all terms, in list order, of the point x[0] … x[N-1].
template <std::size_t N, std::size_t D, std::size_t T>
float evaluate(const std::array<term<D>, T>& terms, const float* x) {
  static_assert(T >= 1 && D >= 1);
  std::array<float, N + 1> v;
  std::copy_n(x, N, v.begin());
  v[N] = 1.0f;  // what the spare slots read

  // The coefficient meets the lowest-index input first and each further input
  // joins in increasing index order, every product rounded to single
  // precision; the finished term is rounded before it meets the running sum.
  const auto value_of = [&v](const term<D>& t) {
    float product = t.coefficient * v[t.input[0]];
    for (std::size_t d = 1; d < D; ++d) product *= v[t.input[d]];
    return product;
  };
  // The running sum starts with the first term, not with zero: at the
  // all-zero point that keeps the first term's +0 as the value.
  float sum = value_of(terms[0]);
  for (std::size_t k = 1; k < T; ++k) sum += value_of(terms[k]);
  return sum;
}

// The degree of a term of a member with N inputs: its slots that name an input.
template <std::size_t N, std::size_t D>
constexpr std::size_t degree(const term<D>& t) {
  return static_cast<std::size_t>(
      std::count_if(t.input.begin(), t.input.end(), [](std::uint8_t i) { return i < N; }));
}

// The terms as the record states them (models/record.h, `monomial`): the
// spare slots dropped, which change no bit (a product with 1 is exact), so
// objeval-certify proves the minimum from what the evaluation walks.
template <std::size_t N, std::size_t D, std::size_t T>
constexpr std::array<models::monomial, T> monomials_of(const std::array<term<D>, T>& terms) {
  static_assert(D <= 4);
  std::array<models::monomial, T> out{};
  for (std::size_t k = 0; k < T; ++k) {
    out[k].coefficient = terms[k].coefficient;
    out[k].degree = static_cast<std::uint8_t>(degree<N>(terms[k]));
    for (std::size_t d = 0; d < out[k].degree; ++d) out[k].input[d] = terms[k].input[d];
  }
  return out;
}

// ---- Windows of five: the coefficient table by monomial pattern ----------

// One run of the coefficient table: the monomials x(i + offset[0]) · … ·
// x(i + offset[degree-1]) for the lowest indices i = first … last (1-based, as
// the model counts inputs), all with the same coefficient.
struct coefficient_run {
  std::size_t degree;
  std::array<std::uint8_t, 4> offset;
  std::size_t first;
  std::size_t last;
  float coefficient;
};

template <std::size_t K>
constexpr std::size_t term_count(const std::array<coefficient_run, K>& runs) {
  std::size_t count = 0;
  for (const coefficient_run& run : runs) count += run.last - run.first + 1;
  return count;
}

// Expands the runs into terms summed by decreasing degree and, within one
// degree, in the lexicographic order of the ascending index lists:
// (1,2,3,4), (1,2,4,5), (2,3,4,5), … then (1,2,3), (1,2,4), … down to x(N).
template <std::size_t N, std::size_t D, std::size_t T, std::size_t K>
constexpr std::array<term<D>, T> terms_from_runs(const std::array<coefficient_run, K>& runs) {
  static_assert(N < 255, "input indices are held in one byte");
  std::array<term<D>, T> terms{};
  std::size_t k = 0;
  for (const coefficient_run& run : runs) {
    for (std::size_t i = run.first; i <= run.last; ++i) {
      term<D>& t = terms[k++];
      t.coefficient = run.coefficient;
      for (std::size_t d = 0; d < D; ++d)
        t.input[d] = static_cast<std::uint8_t>(d < run.degree ? i - 1 + run.offset[d] : N);
    }
  }
  std::sort(terms.begin(), terms.end(), [](const term<D>& a, const term<D>& b) {
    const std::size_t da = degree<N>(a), db = degree<N>(b);
    if (da != db) return da > db;
    return a.input < b.input;  // same degree: the spare slots are equal
  });
  return terms;
}

// ---- Windows of three: the lag-two rule ----------------------------------

// With windows of three the energy reduces to the sum over i = 1 … N−2 of
// 8·x(i)·x(i+2) − 4·x(i) − 4·x(i+2): 8 on each product, −4 on x(1), x(2),
// x(N−1) and x(N), −8 on every other input. Each linear term is summed right
// after the first product that holds its input: 8·x(1)·x(3), −4·x(1), −8·x(3),
// 8·x(2)·x(4), −4·x(2), −8·x(4), 8·x(3)·x(5), −8·x(5), … , −4·x(N).
template <std::size_t N>
constexpr std::array<term<2>, 2 * N - 2> lag_two_terms() {
  static_assert(N >= 4 && N < 255);
  constexpr auto at = [](std::size_t i) { return static_cast<std::uint8_t>(i); };
  std::array<term<2>, 2 * N - 2> terms{};
  std::size_t k = 0;
  for (std::size_t i = 0; i + 2 < N; ++i) {
    terms[k++] = {8.0f, {at(i), at(i + 2)}};
    if (i < 2) terms[k++] = {-4.0f, {at(i), at(N)}};
    terms[k++] = {i + 2 >= N - 2 ? -4.0f : -8.0f, {at(i + 2), at(N)}};
  }
  return terms;
}

}  // namespace models::correlation
