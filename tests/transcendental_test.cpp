// The cube-root mean forms and the area price shared by the area networks.
// Results are compared exactly: each is a float, written here as the double
// it widens to. Values not quoted with the models come from an independent
// Python computation (ctypes c_float rounding, the C library's powf), as do
// the values a plausible slip would give instead, quoted beside them.
#include <gtest/gtest.h>

#include <cmath>

#include "models/transcendental/cube_root_means.h"
#include "models/transcendental/ferrowind.h"

namespace {

using models::transcendental::cube_root_mean_fixed;
using models::transcendental::cube_root_mean_fixed_mixed;
using models::transcendental::cube_root_mean_pair;
using models::transcendental::zero_difference_factor;

// powf(1e-06, 0.33333) in single precision: the mean of any zero product.
constexpr double zero_product_mean = 0.010000459849834442;

TEST(CubeRootMeans, StatedResults) {
  EXPECT_EQ(cube_root_mean_pair(10.0f, 20.0f), 14.422111511230469);
  // Not 1000: the exponent is 0.33333, not one third.
  EXPECT_EQ(cube_root_mean_pair(1000.0f, 1000.0f), 999.9310302734375);
  EXPECT_EQ(cube_root_mean_fixed(10.0f, 20.0f, 40.0f), 21.543685913085938);
  EXPECT_EQ(cube_root_mean_fixed_mixed(10.0f, 40.0f, 20.0), 21.543685913085938);
  // Below −u both factors are negative and the mean is that of the mirror point.
  EXPECT_EQ(cube_root_mean_fixed(-30.0f, 10.0f, 20.0f), 14.422111511230469);
  EXPECT_EQ(cube_root_mean_fixed(10.0f, 10.0f, 20.0f), 14.422111511230469);
}

TEST(CubeRootMeans, ZeroProductGivesTheGuardedRoot) {
  EXPECT_EQ(cube_root_mean_pair(0.0f, 0.0f), zero_product_mean);
  EXPECT_EQ(cube_root_mean_pair(0.0f, 25.0f), zero_product_mean);
  EXPECT_EQ(cube_root_mean_pair(-1.0f, 1.0f), zero_product_mean);  // the sum cancels
  EXPECT_EQ(cube_root_mean_fixed(0.0f, 35.0f, 70.0f), zero_product_mean);
  EXPECT_EQ(cube_root_mean_fixed(-20.0f, 10.0f, 20.0f), zero_product_mean);  // t meets −u
  EXPECT_EQ(cube_root_mean_fixed_mixed(0.0f, 180.0f, 90.0), zero_product_mean);
  EXPECT_EQ(cube_root_mean_fixed_mixed(-40.0f, 40.0f, 20.0), zero_product_mean);
}

TEST(CubeRootMeans, NegativeProductBeyondTheGuardIsNaN) {
  EXPECT_TRUE(std::isnan(cube_root_mean_pair(-1.0f, 2.0f)));
  EXPECT_TRUE(std::isnan(cube_root_mean_pair(-2.0f, -3.0f)));
  EXPECT_TRUE(std::isnan(cube_root_mean_fixed(-5.0f, 10.0f, 20.0f)));
  EXPECT_TRUE(std::isnan(cube_root_mean_fixed_mixed(-10.0f, 40.0f, 20.0)));
  EXPECT_TRUE(std::isnan(cube_root_mean_pair(std::nanf(""), 1.0f)));
}

TEST(CubeRootMeans, NegativeProductWithinTheGuardIsAccepted) {
  // The base is 1e-06 − 4.95e-07; about 0.00998.
  EXPECT_EQ(cube_root_mean_pair(-0.0001f, 0.01f), 0.009983931668102741);
}

// Each case separates the prescribed precision of one step from a slip.
TEST(CubeRootMeans, SinglePrecisionStepsAreKept) {
  // a + b in double, or the whole product in single: 0.7577012181282043.
  EXPECT_EQ(cube_root_mean_pair(0.1f, 2.9f), 0.7577011585235596);
  // A tiny difference: the product in single gives 0.010005907155573368.
  EXPECT_EQ(cube_root_mean_pair(1.2326053e-08f, 0.5150985f), 0.010005908086895943);
  // t·k·(t + u) in double: 6.260188579559326.
  EXPECT_EQ(cube_root_mean_fixed(0.1f, 35.0f, 70.0f), 6.260188102722168);
  // The guard added in single: 0.010965949855744839.
  EXPECT_EQ(cube_root_mean_fixed(1.3e-10f, 35.0f, 70.0f), 0.010965950787067413);
  // t·k in double, or h + 0.5·t in single: 4.491274356842041.
  EXPECT_EQ(cube_root_mean_fixed_mixed(0.2f, 30.0f, 15.0), 4.491273880004883);
  // Both slips give 23.523212432861328.
  EXPECT_EQ(cube_root_mean_fixed_mixed(0.8f, 180.0f, 90.0), 23.523210525512695);
}

TEST(CubeRootMeans, PairFormIsSymmetric) {
  const float cases[][2] = {{0.1f, 2.9f}, {10.0f, 20.0f}, {3.7f, 1234.5f}, {-0.0001f, 0.01f}};
  for (const auto& c : cases) EXPECT_EQ(cube_root_mean_pair(c[0], c[1]), cube_root_mean_pair(c[1], c[0]));
}

TEST(CubeRootMeans, ZeroDifferenceFactorIsTheLiteralNotTheForm) {
  EXPECT_EQ(zero_difference_factor, 99.9853968566039);
  // Through the form in its own precision the factor would be 99.98540363…
  const double through_the_form = 1.0 / (static_cast<double>(cube_root_mean_pair(0.0f, 0.0f)) + 1e-06);
  EXPECT_EQ(through_the_form, 99.98540363250605);
  EXPECT_NE(through_the_form, zero_difference_factor);
}

TEST(AreaCost, GuardIsAddedInDoubleBeforeRounding) {
  using models::ferrowind::area_cost;
  EXPECT_EQ(area_cost(0.0), 0.0002511885541025549);  // powf(1e-06, 0.6)
  // Rounding the area to single before the guard is added gives 0.5770808458328247.
  EXPECT_EQ(area_cost(0.4), 0.5770807862281799);
  // ... and here 0.0007137149223126471.
  EXPECT_EQ(area_cost(4.7e-06), 0.000713714980520308);
}

TEST(AreaCost, NegativeAndHugeAreas) {
  using models::ferrowind::area_cost;
  EXPECT_TRUE(std::isnan(area_cost(-1.0)));
  // A double area beyond the single range becomes +inf when the sum is rounded.
  EXPECT_EQ(area_cost(1e39), INFINITY);
}

}  // namespace
