// The block-cost form: every input of a block carries the block's weight, a
// block without weight is never looked at, and the sum starts with its first
// term. Checked on the members and on a small made-up member (dravisk's
// unweighted block holding NaN, infinities and more: tests/values/pass_through.tsv).
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "models/blockcost/block_cost_form.h"
#include "models/registry.h"

namespace {

constexpr float nan = std::numeric_limits<float>::quiet_NaN();

struct member {
  const char* name;
  std::size_t block_length;
};
constexpr member members[] = {{"dravmoor", 4}, {"dravenna", 3}, {"dravisk", 3}, {"dravolt", 3}};

std::uint32_t bits(float v) { return std::bit_cast<std::uint32_t>(v); }

// Each input alone at 1 gives its weight; within a block all of them must be
// the same number. A weight list expanded with the wrong block length, or a
// block boundary off by one, breaks this.
TEST(BlockCost, EveryInputOfABlockCarriesTheBlockWeight) {
  for (const member& m : members) {
    SCOPED_TRACE(m.name);
    const models::model_entry* model = models::find_model(m.name);
    ASSERT_NE(model, nullptr);
    ASSERT_EQ(model->n % m.block_length, 0u);
    std::vector<float> x(model->n, 0.0f);
    for (std::size_t first = 0; first < model->n; first += m.block_length) {
      x[first] = 1.0f;
      const float block_value = model->objective(x.data());
      x[first] = 0.0f;
      for (std::size_t i = first + 1; i < first + m.block_length; ++i) {
        x[i] = 1.0f;
        EXPECT_EQ(bits(model->objective(x.data())), bits(block_value)) << "input x" << i + 1;
        x[i] = 0.0f;
      }
    }
  }
}

// A made-up member with unweighted blocks at both ends and side by side, and
// negative weights only: the first term is a weighted block's, so an all-zero
// point sums to -0 (a sum seeded with +0 would give +0), and NaNs in the
// unweighted blocks never reach the value.
TEST(BlockCost, UnweightedBlocksAnywhereFormNoTerm) {
  using models::blockcost::block_weight;
  constexpr block_weight weights[] = {std::nullopt, -1.0, std::nullopt, std::nullopt, -2.5, std::nullopt};
  constexpr auto form = models::blockcost::expand<2>(weights);
  static_assert(form.input_count == 12 && form.run_count == 2);

  std::vector<float> x(12, nan);
  x[2] = x[3] = x[8] = x[9] = 0.0f;
  EXPECT_EQ(bits(models::blockcost::evaluate(form, x.data())), bits(-0.0f));

  x[2] = 1.0f;
  x[3] = 2.0f;
  x[8] = 4.0f;
  x[9] = -0.5f;
  EXPECT_EQ(models::blockcost::evaluate(form, x.data()), -1.0f * 3.0f - 2.5f * 3.5f);
}

}  // namespace
