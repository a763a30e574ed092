// The long checks of crmath against MPFR, too long for the normal test run:
//
//   powf-2.5, powf-0.6, powf-0.33333   powf(x, y) for every positive finite float x
//   powf-0.6-screened, ...-0.33333-... the same, with the x87's powl deciding where it
//                                      is far from a midpoint and MPFR elsewhere: minutes,
//                                      where MPFR alone takes hours
//   exp                                COUNT random arguments over exp's whole domain
//                                      (default 10^9), and the known hard cases
//   all                                powf-2.5, the two screened checks and exp (about 35
//                                      minutes on 2 threads)
//
//   crmath-exhaustive [--threads N] [--count COUNT] [--seed S] CHECK...
//
// Every result is compared bit for bit with MPFR: where the quick path
// decides, with the exact path (MPFR at the format's precision), or for the
// exponent 2.5 by exact integer arithmetic (rounds_power_2_5); where it
// declines, the result of the exact path with the independent 256-bit
// reference of tests/support/mpfr_reference.h. The cases the quick path
// declined are counted, and the hardest of them (closest to a rounding
// boundary) listed. Exit status 0 when nothing failed.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

#include "crmath/crmath.h"
#include "crmath/paths.h"
#include "tests/exhaustive/sweep.h"
#include "tests/support/hard_cases.h"
#include "tests/support/mpfr_reference.h"

namespace {

using testing_support::hex;
using testing_support::same_bits;
using exhaustive::run_sweep;
using exhaustive::sweep_report;

// The few hardest declined cases of one check, kept across threads.
struct hardest_cases {
  struct entry {
    double argument;
    double distance;  // from the nearest rounding boundary, in last places
  };
  std::mutex lock;
  std::vector<entry> entries;
  std::uint64_t declined = 0;

  void add(double argument, double distance) {
    const std::lock_guard<std::mutex> hold(lock);
    ++declined;
    entries.push_back({argument, distance});
    std::sort(entries.begin(), entries.end(),
              [](const entry& a, const entry& b) { return a.distance < b.distance; });
    if (entries.size() > 12) entries.pop_back();
  }

  void report(const std::string& name) {
    sweep_report(name + ": the quick path declined " + std::to_string(declined) + " cases; the hardest:");
    for (const entry& e : entries) {
      char line[120];
      std::snprintf(line, sizeof line, "  %s  %.3g of a last place from a rounding boundary",
                    hex(e.argument).c_str(), e.distance);
      sweep_report(line);
    }
  }
};

// Whether r is x^2.5 rounded to nearest float (ties to even, overflow to
// inf, underflow through the subnormals), decided in exact integer
// arithmetic: x^2.5 is the square root of x^5, and r is the right rounding
// when x^5 lies between the squares of the midpoints around r. No reference
// library is needed, and it is thousands of times faster than MPFR, so the
// whole range of x takes minutes.
__extension__ typedef unsigned __int128 u128;

int bit_length(u128 v) {
  int n = 0;
  while (v != 0) {
    v >>= 1;
    ++n;
  }
  return n;
}

// The sign of A·2^a − B·2^b, for A, B > 0.
int compare_scaled(u128 a_value, int a_shift, u128 b_value, int b_shift) {
  const int a_top = bit_length(a_value) + a_shift, b_top = bit_length(b_value) + b_shift;
  if (a_top != b_top) return a_top < b_top ? -1 : 1;
  // Same top bit: shifting the one with the larger exponent down to the
  // other's keeps it within the other's bit length, so nothing overflows.
  if (a_shift > b_shift) a_value <<= (a_shift - b_shift);
  else b_value <<= (b_shift - a_shift);
  return a_value < b_value ? -1 : (a_value > b_value ? 1 : 0);
}

bool rounds_power_2_5(float x, float r) {
  // x = m·2^e with an integer m < 2^24.
  const std::uint32_t xb = std::bit_cast<std::uint32_t>(x);
  const int x_exp = static_cast<int>(xb >> 23);
  const std::uint64_t m = x_exp == 0 ? (xb & 0x7fffffu) : ((xb & 0x7fffffu) | 0x800000u);
  const int e = (x_exp == 0 ? 1 : x_exp) - 150;
  const u128 m2 = static_cast<u128>(m) * m;
  const u128 x5 = m2 * m2 * m;  // < 2^120
  const int x5_shift = 5 * e;
  // The sign of x^5 − (q·2^g)^2: x^2.5 against q·2^g.
  const auto against = [&](std::uint64_t q, int g) {
    return compare_scaled(x5, x5_shift, static_cast<u128>(q) * q, 2 * g);
  };

  const std::uint32_t rb = std::bit_cast<std::uint32_t>(r);
  if (rb >> 31) return false;  // x^2.5 of a positive x is positive
  if (rb == 0x7f800000u) return against((std::uint64_t{1} << 25) - 1, 103) >= 0;  // at or past the midpoint below 2^128
  if (rb > 0x7f800000u) return false;
  // r = R·2^f with the float's own last place.
  const int r_exp = static_cast<int>(rb >> 23);
  const std::uint64_t R = r_exp == 0 ? rb : ((rb & 0x7fffffu) | 0x800000u);
  const int f = (r_exp == 0 ? 1 : r_exp) - 150;
  const bool even = (R & 1) == 0;
  // The midpoint above; at it the tie goes to the even neighbour.
  const int above = against(2 * R + 1, f - 1);
  if (above > 0 || (above == 0 && !even)) return false;
  if (R == 0) return true;  // r = +0: x^2.5 is positive and at most 2^-150
  // The midpoint below; where r is a power of two above the subnormals the
  // float below lies half as far away.
  const bool closer_below = R == 0x800000u && r_exp > 1;
  const int below = closer_below ? against(4 * R - 1, f - 2) : against(2 * R - 1, f - 1);
  return below > 0 || (below == 0 && even);
}

// A shortcut of the checks, tried against MPFR before it is trusted: on a
// spread of x over the whole range (subnormal x, results that underflow or
// overflow), `agrees_at(x)` must hold. Reports and returns whether it did.
bool agrees_with_mpfr_on_a_spread(const std::string& what, const std::function<bool(float)>& agrees_at) {
  std::uint64_t wrong = 0;
  for (std::uint32_t bits = 1; bits < 0x7f800000u; bits += 9973) {
    const float x = std::bit_cast<float>(bits);
    if (!agrees_at(x) && ++wrong <= 10) sweep_report(what + " disagrees with MPFR at x = " + hex(x));
  }
  sweep_report(what + " against MPFR: " + (wrong == 0 ? "agrees" : "DISAGREES"));
  return wrong == 0;
}

// The integer check: MPFR's result must pass and both its neighbours fail.
bool integer_check_agrees_with_mpfr() {
  return agrees_with_mpfr_on_a_spread("the integer check of x^2.5", [](float x) {
    const float r = testing_support::reference_powf(x, 2.5f);
    const float up = std::nextafter(r, std::numeric_limits<float>::infinity());
    const float down = std::nextafter(r, 0.0f);
    return rounds_power_2_5(x, r) && !(up != r && rounds_power_2_5(x, up)) &&
           !(down != r && rounds_power_2_5(x, down));
  });
}

// A quicker reference for the other exponents, where no exact integer test
// exists: the x87's powl, accurate to about a last place of its 64-bit
// significand (glibc's libm-test-ulps lists 1 ulp for powl on x86-64), so to
// better than 2^-62 of the value. Where its result lies farther than 2^-50
// of the value from both midpoints around the float it rounds to, the exact
// value lies on the same side of both and that float is the correctly
// rounded result; otherwise MPFR decides. Returns false when the screen
// cannot decide (a result that is not a normal float, or one near a
// midpoint).
bool screened_powf(float x, float y, float& result) {
  const long double value = powl(static_cast<long double>(x), static_cast<long double>(y));
  const float rounded = static_cast<float>(value);
  if (!std::isnormal(rounded) || !std::isnormal(std::nextafter(rounded, 0.0f)) ||
      std::isinf(std::nextafter(rounded, std::numeric_limits<float>::infinity())))
    return false;
  // Midpoints of 25 bits: exact in long double.
  const long double below = (static_cast<long double>(rounded) + std::nextafter(rounded, 0.0f)) / 2;
  const long double above =
      (static_cast<long double>(rounded) + std::nextafter(rounded, std::numeric_limits<float>::infinity())) / 2;
  const long double margin = std::ldexp(value, -50);
  if (value - below <= margin || above - value <= margin) return false;
  result = rounded;
  return true;
}

// The screen: where it decides, MPFR's result.
bool screen_agrees_with_mpfr(float y) {
  return agrees_with_mpfr_on_a_spread("the powl screen", [y](float x) {
    float screened;
    return !screened_powf(x, y, screened) || same_bits(screened, testing_support::reference_powf(x, y));
  });
}

bool check_powf(float y, unsigned threads, bool screened = false) {
  const std::string name = "powf(x, " + hex(y) + ")" + (screened ? ", screened by powl" : "");
  if (screened && !screen_agrees_with_mpfr(y)) return false;
  if (y == 2.5f && !integer_check_agrees_with_mpfr()) return false;
  hardest_cases hardest;
  // Every positive finite float: bit patterns 1 … 0x7f7fffff.
  const auto result = run_sweep(name, 0x7f7fffffu, threads, [&](std::uint64_t first, std::uint64_t last) {
    std::uint64_t failed = 0;
    for (std::uint64_t i = first; i < last; ++i) {
      const float x = std::bit_cast<float>(static_cast<std::uint32_t>(i + 1));
      const float got = crmath::powf(x, y);
      float quick;
      float expected;
      if (crmath::paths::powf_quick(x, y, quick)) {
        if (y == 2.5f) {
          if (!rounds_power_2_5(x, got)) {
            ++failed;
            sweep_report("MISMATCH " + name + " x = " + hex(x) + ": " + hex(got) + " is not x^2.5 rounded");
          }
          continue;
        }
        if (!screened || !screened_powf(x, y, expected)) expected = crmath::paths::powf_exact(x, y);
      } else {
        expected = testing_support::reference_powf(x, y);
        hardest.add(x, testing_support::powf_boundary_distance(x, y));
      }
      if (!same_bits(got, expected)) {
        ++failed;
        sweep_report("MISMATCH " + name + " x = " + hex(x) + ": " + hex(got) + ", reference " + hex(expected));
      }
    }
    return failed;
  });
  hardest.report(name);
  return result.failed == 0;
}

// A counter-based random stream, so that a sample does not depend on how the
// threads share the work.
std::uint64_t mix(std::uint64_t z) {
  z += 0x9e3779b97f4a7c15u;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
  return z ^ (z >> 31);
}

// Sample i: a quarter each uniform over the domain, uniform over the
// subnormal results, of uniform magnitude exponent (tiny arguments included),
// and near the ends of the reduction's intervals, where |r| is largest.
double exp_sample(std::uint64_t seed, std::uint64_t i) {
  const std::uint64_t r = mix(seed ^ mix(i));
  const double unit = static_cast<double>(r >> 11) * 0x1p-53;  // [0, 1)
  const double lowest = crmath::paths::exp_lowest, highest = crmath::paths::exp_highest;
  switch (r & 3) {
    case 0:
      return lowest + unit * (highest - lowest);
    case 1:
      return lowest + unit * (-708.4 - lowest);
    case 2: {
      const double magnitude = std::ldexp(1.0 + unit, static_cast<int>((r >> 2) % 70) - 60);
      const double x = (r & 4) != 0 ? -magnitude : magnitude;
      return x >= lowest && x <= highest ? x : unit;
    }
    default: {
      const double k = std::floor(lowest * 128 / 0.6931471805599453 + unit * 1455.0 * 128 / 0.6931471805599453);
      const double x = (k + 0.5) * (0.6931471805599453 / 128) + std::ldexp(unit - 0.5, -40);
      return std::min(std::max(x, lowest), highest);
    }
  }
}

bool check_exp_one(double x, hardest_cases& hardest, const std::string& name) {
  const double got = crmath::exp(x);
  double quick;
  double expected;
  if (crmath::paths::exp_quick(x, quick)) {
    expected = crmath::paths::exp_exact(x);
  } else {
    expected = testing_support::reference_exp(x);
    hardest.add(x, testing_support::exp_boundary_distance(x));
  }
  if (same_bits(got, expected)) return true;
  sweep_report("MISMATCH " + name + " x = " + hex(x) + ": " + hex(got) + ", MPFR " + hex(expected));
  return false;
}

bool check_exp(std::uint64_t count, std::uint64_t seed, unsigned threads) {
  bool ok = true;
  {
    hardest_cases hardest;
    for (const double x : testing_support::exp_hard_cases) ok &= check_exp_one(x, hardest, "exp, hard cases");
    sweep_report("exp, hard cases: " + std::to_string(std::size(testing_support::exp_hard_cases)) +
                 " checked" + (ok ? "" : ", some FAILED"));
    hardest.report("exp, hard cases");
  }
  const std::string name = "exp, " + std::to_string(count) + " random arguments, seed " + std::to_string(seed);
  hardest_cases hardest;
  const auto result = run_sweep(name, count, threads, [&](std::uint64_t first, std::uint64_t last) {
    std::uint64_t failed = 0;
    for (std::uint64_t i = first; i < last; ++i) {
      const double x = exp_sample(seed, i);
      if (!check_exp_one(x, hardest, name)) ++failed;
    }
    return failed;
  });
  hardest.report(name);
  return ok && result.failed == 0;
}

int usage() {
  std::fputs("usage: crmath-exhaustive [--threads N] [--count COUNT] [--seed S] "
             "powf-2.5|powf-0.6|powf-0.33333|powf-0.6-screened|powf-0.33333-screened|exp|all...\n",
             stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  unsigned threads = 2;
  std::uint64_t count = 1000000000;
  std::uint64_t seed = 1;
  std::vector<std::string> checks;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if ((arg == "--threads" || arg == "--count" || arg == "--seed") && i + 1 < argc) {
      const unsigned long long value = std::strtoull(argv[++i], nullptr, 10);
      if (arg == "--threads") threads = static_cast<unsigned>(value);
      if (arg == "--count") count = value;
      if (arg == "--seed") seed = value;
    } else if (arg == "all") {
      checks.insert(checks.end(), {"powf-2.5", "powf-0.6-screened", "powf-0.33333-screened", "exp"});
    } else {
      checks.push_back(arg);
    }
  }
  if (checks.empty() || threads == 0) return usage();

  bool ok = true;
  for (const std::string& check : checks) {
    if (check == "powf-2.5") ok &= check_powf(2.5f, threads);
    else if (check == "powf-0.6") ok &= check_powf(0.6f, threads);
    else if (check == "powf-0.33333") ok &= check_powf(0.33333f, threads);
    else if (check == "powf-0.6-screened") ok &= check_powf(0.6f, threads, true);
    else if (check == "powf-0.33333-screened") ok &= check_powf(0.33333f, threads, true);
    else if (check == "exp") ok &= check_exp(count, seed, threads);
    else return usage();
  }
  sweep_report(ok ? "all checks passed" : "SOME CHECKS FAILED");
  return ok ? 0 : 1;
}
