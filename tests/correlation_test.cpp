// The correlation members against the energy they stand for.
//
// Each coded polynomial is compared with one derived here from the windowed
// correlation energy itself, with exact integers: expand the energy in the
// signs, replace every square by 1, substitute s = 2x − 1, drop the constant.
// At points of zeros and ones the value must equal E − E0 computed straight
// from the sign sequence. Value rows (tests/values/correlation.tsv) pin the
// digits at points where the summation order shows.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "models/correlation/zelmira.h"
#include "models/correlation/zeltane.h"
#include "models/correlation/zelvoss.h"

namespace {

using monomial = std::vector<int>;  // ascending 0-based input indices
using polynomial = std::map<monomial, std::int64_t>;

// A term as coded, in summation order.
struct coded_term {
  monomial inputs;
  float coefficient;
};

struct member {
  std::string name;
  std::size_t n;
  std::size_t window;
  std::int64_t constant_energy;  // E0
  std::size_t term_count;
  std::int64_t absolute_coefficient_sum;
  std::vector<coded_term> terms;
  float (*objective)(const float*);
};

// Test names and failure messages show the member by name.
void PrintTo(const member& m, std::ostream* out) { *out << m.name; }

template <std::size_t N, std::size_t D, std::size_t T>
std::vector<coded_term> coded(const std::array<models::correlation::term<D>, T>& terms) {
  std::vector<coded_term> out;
  for (const auto& t : terms) {
    coded_term c{{}, t.coefficient};
    for (std::uint8_t i : t.input)
      if (i < N) c.inputs.push_back(i);
    out.push_back(c);
  }
  return out;
}

std::vector<member> members() {
  return {
      {"zelmira", 20, 5, 480, 207, 16384, coded<20>(models::zelmira::terms),
       models::zelmira::objective},
      {"zeltane", 25, 3, 115, 48, 368, coded<25>(models::zeltane::terms),
       models::zeltane::objective},
      {"zelvoss", 20, 3, 90, 38, 288, coded<20>(models::zelvoss::terms),
       models::zelvoss::objective},
  };
}

// The energy as a polynomial in the inputs, constant included (under the
// empty monomial). A monomial in the signs is a bit set: a repeated sign
// squares to 1, so multiplying signs is an exclusive or.
polynomial derive_from_energy(std::size_t n, std::size_t window) {
  std::map<std::uint32_t, std::int64_t> in_signs;
  for (std::size_t m = 0; m + window <= n; ++m)
    for (std::size_t k = 1; k < window; ++k)
      // C(m,k)^2 = sum over i, j of s(i)s(i+k)s(j)s(j+k)
      for (std::size_t i = m; i + k < m + window; ++i)
        for (std::size_t j = m; j + k < m + window; ++j)
          ++in_signs[(1u << i) ^ (1u << (i + k)) ^ (1u << j) ^ (1u << (j + k))];

  polynomial in_inputs;
  for (const auto& [signs, count] : in_signs) {
    std::vector<int> members_of;
    for (int b = 0; b < static_cast<int>(n); ++b)
      if (signs >> b & 1u) members_of.push_back(b);
    // Product of (2x(b) − 1) over the set: every subset T of x's carries
    // 2^|T| · (−1)^(|set| − |T|).
    const std::uint32_t subsets = 1u << members_of.size();
    for (std::uint32_t chosen = 0; chosen < subsets; ++chosen) {
      monomial mono;
      for (std::size_t k = 0; k < members_of.size(); ++k)
        if (chosen >> k & 1u) mono.push_back(members_of[k]);
      const std::int64_t sign = (members_of.size() - mono.size()) % 2 == 0 ? 1 : -1;
      in_inputs[mono] += count * sign * (std::int64_t{1} << mono.size());
    }
  }
  std::erase_if(in_inputs, [](const auto& entry) { return entry.second == 0; });
  return in_inputs;
}

// E − E0 straight from the signs of a 0/1 point.
std::int64_t energy_less_constant(const std::vector<float>& x, std::size_t window) {
  const std::size_t n = x.size();
  std::int64_t energy = 0, constant = 0;
  for (std::size_t m = 0; m + window <= n; ++m) {
    for (std::size_t k = 1; k < window; ++k) {
      std::int64_t correlation = 0;
      for (std::size_t i = m; i + k < m + window; ++i)
        correlation += (x[i] > 0.5f ? 1 : -1) * (x[i + k] > 0.5f ? 1 : -1);
      energy += correlation * correlation;
      constant += static_cast<std::int64_t>((window - k) * (window - k));
    }
  }
  return energy - constant;
}

class CorrelationMember : public testing::TestWithParam<member> {};

TEST_P(CorrelationMember, CodedPolynomialIsTheEnergyPolynomial) {
  const member& m = GetParam();
  polynomial derived = derive_from_energy(m.n, m.window);
  EXPECT_EQ(derived[{}], m.constant_energy) << "the dropped constant is E0";
  derived.erase(monomial{});
  EXPECT_EQ(derived.size(), m.term_count);

  polynomial coded_polynomial;
  std::int64_t absolute_sum = 0;
  for (const coded_term& t : m.terms) {
    ASSERT_FALSE(t.inputs.empty());
    ASSERT_TRUE(std::is_sorted(t.inputs.begin(), t.inputs.end()) &&
                std::adjacent_find(t.inputs.begin(), t.inputs.end()) == t.inputs.end())
        << "inputs of a term must be distinct and ascending (lowest index first)";
    const auto whole = static_cast<std::int64_t>(t.coefficient);
    ASSERT_EQ(static_cast<float>(whole), t.coefficient);
    EXPECT_TRUE(coded_polynomial.emplace(t.inputs, whole).second) << "monomial coded twice";
    absolute_sum += whole < 0 ? -whole : whole;
  }
  EXPECT_EQ(m.terms.size(), m.term_count);
  EXPECT_EQ(absolute_sum, m.absolute_coefficient_sum);
  for (const auto& [mono, c] : derived) {
    const auto it = coded_polynomial.find(mono);
    EXPECT_TRUE(it != coded_polynomial.end() && it->second == c)
        << "monomial of " << mono.size() << " inputs from x(" << mono.front() + 1
        << ") should have coefficient " << c;
  }
  for (const auto& [mono, c] : coded_polynomial)
    EXPECT_TRUE(derived.contains(mono))
        << "coded monomial from x(" << mono.front() + 1 << ") is not in the energy";
}

TEST_P(CorrelationMember, ValueAtZeroOnePointsIsEnergyLessConstant) {
  const member& m = GetParam();
  std::mt19937 random(20240611u);
  std::bernoulli_distribution bit(0.5);
  std::vector<float> x(m.n);
  for (int trial = 0; trial < 3000; ++trial) {
    for (float& v : x) v = bit(random) ? 1.0f : 0.0f;
    const float expected = static_cast<float>(energy_less_constant(x, m.window));
    ASSERT_EQ(m.objective(x.data()), expected) << "trial " << trial;
  }
}

TEST_P(CorrelationMember, SymmetriesHoldAtZeroOnePoints) {
  const member& m = GetParam();
  std::mt19937 random(77u);
  std::bernoulli_distribution bit(0.5);
  std::vector<float> x(m.n), y(m.n);
  for (int trial = 0; trial < 500; ++trial) {
    for (float& v : x) v = bit(random) ? 1.0f : 0.0f;
    const float value = m.objective(x.data());
    for (std::size_t i = 0; i < m.n; ++i) y[i] = 1.0f - x[i];
    EXPECT_EQ(m.objective(y.data()), value) << "complement, trial " << trial;
    for (std::size_t i = 0; i < m.n; ++i) y[i] = x[m.n - 1 - i];
    EXPECT_EQ(m.objective(y.data()), value) << "reversal, trial " << trial;
    for (std::size_t parity = 0; parity < 2; ++parity) {
      for (std::size_t i = 0; i < m.n; ++i) y[i] = i % 2 == parity ? 1.0f - x[i] : x[i];
      EXPECT_EQ(m.objective(y.data()), value)
          << "every second input complemented from x(" << parity + 1 << "), trial " << trial;
    }
  }
}

// Only the constant and the alternating sequences reach the constant energy.
TEST_P(CorrelationMember, OnlyConstantAndAlternatingPointsReachZero) {
  const member& m = GetParam();
  std::vector<float> x(m.n);
  for (std::size_t start = 0; start < 4; ++start) {
    for (std::size_t i = 0; i < m.n; ++i)
      x[i] = start < 2 ? static_cast<float>(start) : static_cast<float>((i + start) % 2);
    const float value = m.objective(x.data());
    EXPECT_EQ(value, 0.0f);
    EXPECT_FALSE(std::signbit(value)) << "zero must be +0";
  }
  // One flipped input breaks both.
  for (std::size_t i = 0; i < m.n; ++i) {
    std::fill(x.begin(), x.end(), 0.0f);
    x[i] = 1.0f;
    EXPECT_LT(m.objective(x.data()), 0.0f) << "x(" << i + 1 << ") alone";
  }
}

INSTANTIATE_TEST_SUITE_P(Members, CorrelationMember, testing::ValuesIn(members()),
                         [](const testing::TestParamInfo<member>& each) { return each.param.name; });

// Windows of five: terms are summed by decreasing degree, and within a degree
// in the lexicographic order of their ascending index lists.
TEST(CorrelationOrder, ZelmiraSumsByDegreeThenLexicographically) {
  const auto terms = coded<20>(models::zelmira::terms);
  for (std::size_t k = 1; k < terms.size(); ++k) {
    const monomial& a = terms[k - 1].inputs;
    const monomial& b = terms[k].inputs;
    if (a.size() == b.size())
      EXPECT_LT(a, b) << "term " << k;
    else
      EXPECT_GT(a.size(), b.size()) << "term " << k;
  }
  EXPECT_EQ(terms.front().inputs, (monomial{0, 1, 2, 3}));
  EXPECT_EQ(terms[1].inputs, (monomial{0, 1, 3, 4}));
  EXPECT_EQ(terms.back().inputs, (monomial{19}));
}

// Windows of three: the products 8·x(i)·x(i+2) in increasing i, each followed
// by the linear terms of those of its inputs that no earlier product held,
// lower input first.
TEST(CorrelationOrder, LagTwoSumsEachLinearTermAfterItsFirstProduct) {
  for (const member& m : members()) {
    if (m.window != 3) continue;
    std::vector<bool> seen(m.n, false);
    std::size_t k = 0;
    for (int i = 0; i + 2 < static_cast<int>(m.n); ++i) {
      ASSERT_EQ(m.terms[k++].inputs, (monomial{i, i + 2})) << m.name;
      for (int j : {i, i + 2}) {
        if (seen[j]) continue;
        seen[j] = true;
        ASSERT_EQ(m.terms[k++].inputs, (monomial{j})) << m.name << " after product " << i + 1;
      }
    }
    EXPECT_EQ(k, m.terms.size()) << m.name;
  }
}

}  // namespace
