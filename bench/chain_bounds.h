// The dependency chain of each model: the operations its prescribed order of
// evaluation forces to run one after another, however wide the machine.
//
// Counted from the models' sources along the longest path from an input to
// the value. `ops` are the additions, subtractions, multiplications and
// conversions on that path, each costing about one floating-point addition
// latency on current x86 cores; the library calls and divisions on the path
// are counted apart, at their own measured latency. `exp_calls` and
// `powf_calls` are all the calls an evaluation makes, on the path or not: their
// measured throughput gives a second floor, which is the one that binds when
// many independent calls feed a short sum. Negations are sign flips (one
// cycle, off the floating-point adder) and are left out; so are loads.
//
// A running sum of K terms that starts with the first term is one
// multiplication (or two) and K - 1 dependent additions; the final rounding
// to float is one conversion.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "models/correlation/zelmira.h"
#include "models/correlation/zeltane.h"
#include "models/correlation/zelvoss.h"
#include "models/gridpartition/korbesh.h"
#include "models/gridpartition/kordane.h"
#include "models/gridpartition/korlume.h"
#include "models/gridpartition/kormaro.h"
#include "models/gridpartition/kornelt.h"
#include "models/gridpartition/korpiva.h"
#include "models/gridpartition/korrin.h"
#include "models/gridpartition/korsett.h"
#include "models/gridpartition/korval.h"

namespace bench {

struct chain {
  std::string_view name;
  int ops;          // dependent add/mul/convert steps on the longest path
  int exp_on_path;  // double exp calls on it
  int powf_on_path;
  int sqrt_on_path;  // double square roots on it
  int div_on_path;   // double divisions on it
  int exp_calls;     // all double exp calls of an evaluation
  int powf_calls;    // all powf calls
};

// Grid members: T terms (w·x(a))·x(b) summed in order, two multiplications
// and T - 1 additions.
template <const models::gridpartition::grid_member& M>
constexpr int grid_ops() {
  return static_cast<int>(models::gridpartition::terms_of<M>.size()) + 1;
}

// Correlation members: T terms of D factors, the first term's D
// multiplications and T - 1 additions.
template <std::size_t D, std::size_t T>
constexpr int correlation_ops(const std::array<models::correlation::term<D>, T>&) {
  return static_cast<int>(D + T - 1);
}

// A double weighted sum of K inputs rounded once: one multiplication, K - 1
// additions, one conversion.
constexpr int linear_ops(int k) { return k + 1; }

inline constexpr chain chains[] = {
    {"bastiwick", linear_ops(72), 0, 0, 0, 0, 0, 0},
    // widen, 0.6·v, u + ..., exp, weight ·, 11 additions, round
    {"caddoram", 15, 1, 0, 0, 0, 12, 0},
    // widen, + guard, sqrt, weight ·, 8 root additions, 21 + 36 linear ones, round
    {"castemire", 69, 0, 0, 1, 0, 0, 0},
    {"dravenna", linear_ops(174), 0, 0, 0, 0, 0, 0},
    {"dravisk", linear_ops(171), 0, 0, 0, 0, 0, 0},  // one block of three unused
    {"dravmoor", linear_ops(208), 0, 0, 0, 0, 0, 0},
    {"dravolt", linear_ops(72), 0, 0, 0, 0, 0, 0},
    // first group unit: mean base (6), powf, guarded divisor (2), division,
    // area guard (2), powf; then 14 group additions, 5 + 5 on the way to the
    // price sum, 16 on the linear ones
    {"ferrowind", 49, 0, 2, 0, 1, 0, 37},
    // first pair unit: mean base (6), powf, divisor (2), division; 7 area
    // additions, 2 to price them, 22 further additions, one rounding
    {"glenmarrow", 40, 0, 1, 0, 1, 0, 12},
    {"hestovan", linear_ops(96), 0, 0, 0, 0, 0, 0},
    {"hestrel", linear_ops(176), 0, 0, 0, 0, 0, 0},
    {"korbesh", grid_ops<models::korbesh::member>(), 0, 0, 0, 0, 0, 0},
    {"kordane", grid_ops<models::kordane::member>(), 0, 0, 0, 0, 0, 0},
    {"korlume", grid_ops<models::korlume::member>(), 0, 0, 0, 0, 0, 0},
    {"kormaro", grid_ops<models::kormaro::member>(), 0, 0, 0, 0, 0, 0},
    {"kornelt", grid_ops<models::kornelt::member>(), 0, 0, 0, 0, 0, 0},
    {"korpiva", grid_ops<models::korpiva::member>(), 0, 0, 0, 0, 0, 0},
    {"korrin", grid_ops<models::korrin::member>(), 0, 0, 0, 0, 0, 0},
    {"korsett", grid_ops<models::korsett::member>(), 0, 0, 0, 0, 0, 0},
    {"korval", grid_ops<models::korval::member>(), 0, 0, 0, 0, 0, 0},
    // widen, · -rate, exp, weight ·, 9 additions, round
    {"mirrowen", 13, 1, 0, 0, 0, 10, 0},
    {"morlisk", linear_ops(41), 0, 0, 0, 0, 0, 0},  // 32 double terms, 9 single products
    {"morvanne", linear_ops(364), 0, 0, 0, 0, 0, 0},
    {"ombrivale", linear_ops(96), 0, 0, 0, 0, 0, 0},
    // single-precision charge sum (1 + 28), widen, 8 additions, K - d, round
    {"orlathen", 40, 0, 0, 0, 0, 0, 0},
    {"pallastre", linear_ops(470), 0, 0, 0, 0, 0, 0},
    // widen, ·, 4 additions, x1 ·, +, two subtractions, round
    {"plovane", 11, 0, 0, 0, 0, 0, 0},
    // group total (7), powf, 50 ·, +, 16 allocation additions, 2 final steps
    {"quenmoss", 27, 0, 1, 0, 0, 0, 2},
    // group total (17), square, widen, price ·, 2 additions, 54 linear, 3
    // subtractions, round
    {"quenral", 80, 0, 0, 0, 0, 0, 0},
    // widen, 2 ·, 249 additions, 10 subtractions, round
    {"sorvinth", 263, 0, 0, 0, 0, 0, 0},
    {"trelloway", linear_ops(331), 0, 0, 0, 0, 0, 0},
    // widen, β·u, + v, + w, exp, weight ·, 8 additions, round
    {"vintreve", 14, 1, 0, 0, 0, 9, 0},
    // widen, difference, ·, 59 additions, 0.001 ·, - offset, round
    {"wendlock", 65, 0, 0, 0, 0, 0, 0},
    {"zelmira", correlation_ops(models::zelmira::terms), 0, 0, 0, 0, 0, 0},
    {"zeltane", correlation_ops(models::zeltane::terms), 0, 0, 0, 0, 0, 0},
    {"zelvoss", correlation_ops(models::zelvoss::terms), 0, 0, 0, 0, 0, 0},
};

inline const chain* find_chain(std::string_view name) {
  for (const chain& c : chains) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

}  // namespace bench
