// The grid partition form shared by every grid member.
//
// A member is a torus of two or three dimensions whose every node carries one
// input per class (three classes). Each node is joined to its successor along
// each dimension, wrapping around; along a dimension of size 2 the two nodes
// of a pair are each other's successor and share one edge. An edge couples
// its two end nodes class by class with one weight:
//
//   value = sum over edges {p, q} and classes k of w(p, q) · x(p, k) · x(q, k).
//
// A member is data only: its shape and one weight table per dimension. The
// form turns that data into a flat list of terms once, at compile time, and
// an evaluation is a single walk over that list.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "base/numbers.h"
#include "models/record.h"

namespace models::gridpartition {

inline constexpr std::size_t classes = 3;

// How a member's weights enter its terms.
enum class weight_kind {
  // Any nonzero integer weight: a term is (w · x(a)) · x(b) in single precision.
  weighted,
  // Weights +1 and -1 only: the plain product x(a) · x(b) is added or subtracted.
  signed_unit,
};

// One member: shape and edge weights.
//
// size[k] is the size of dimension k (first coordinate fastest); a
// two-dimensional member has size[2] == 1. Node coordinates (i1, i2, i3) give
// the zero-based node index i1 + d1 · i2 + d1 · d2 · i3.
//
// along[k] holds, for each node in node order, the weight of the edge from
// that node to its successor along dimension k. For a dimension of size 2 it
// holds only the nodes whose coordinate in that dimension is 0, again in node
// order: the other node of the pair reaches back over the same edge.
struct grid_member {
  std::array<std::size_t, 3> size;
  std::array<std::span<const float>, 3> along;
  weight_kind kind;
};

// One term: the inputs a < b (zero-based) of one class at the two ends of an
// edge, and the edge's weight. The record's pair terms are these very terms,
// so the minimum is certified from what the evaluation walks.
using grid_term = models::pair_term;

constexpr std::size_t dimension_count(const grid_member& m) { return m.size[2] == 1 ? 2 : 3; }

constexpr std::size_t node_count(const grid_member& m) { return m.size[0] * m.size[1] * m.size[2]; }

// Entries a dimension's weight table holds: one per node, or one per pair of
// nodes along a dimension of size 2.
constexpr std::size_t table_length(const grid_member& m, std::size_t k) {
  return m.size[k] == 2 ? node_count(m) / 2 : node_count(m);
}

constexpr std::size_t edge_count(const grid_member& m) {
  std::size_t edges = 0;
  for (std::size_t k = 0; k < dimension_count(m); ++k) edges += table_length(m, k);
  return edges;
}

namespace detail {

// Where the edge from the node at `coord` to its successor along dimension k
// stands in that dimension's table. Along a dimension of size 2 the table
// skips that coordinate, so the position counts the other coordinates only.
constexpr std::size_t table_position(const grid_member& m, const std::array<std::size_t, 3>& coord,
                                     std::size_t k) {
  std::size_t position = 0;
  std::size_t stride = 1;
  for (std::size_t j = 0; j < 3; ++j) {
    if (j == k && m.size[k] == 2) continue;
    position += coord[j] * stride;
    stride *= m.size[j];
  }
  return position;
}

// Called only while a member's terms are built at compile time: it is not
// constexpr, so reaching it stops the build of a malformed member (the
// programs are built without exceptions, so no throw can do that).
inline void malformed_member() {}

constexpr void check_member(const grid_member& m) {
  if (m.size[0] < 2 || m.size[1] < 2 || m.size[2] == 0) malformed_member();
  if (classes * node_count(m) > 65536) malformed_member();  // input indices fit 16 bits
  for (std::size_t k = 0; k < 3; ++k) {
    const std::size_t expected = k < dimension_count(m) ? table_length(m, k) : 0;
    if (m.along[k].size() != expected) malformed_member();
    for (const float w : m.along[k]) {
      // Integer weights below 2^24 are exactly single-precision numbers.
      if (w <= -16777216.0f || w >= 16777216.0f) malformed_member();
      if (w == 0.0f || w != static_cast<float>(static_cast<std::int32_t>(w))) malformed_member();
      if (m.kind == weight_kind::signed_unit && w != 1.0f && w != -1.0f) malformed_member();
    }
  }
}

}  // namespace detail

// The member's terms in evaluation order: increasing a, and for equal a
// increasing b. That is node by node, within a node class by class, and
// within a class the higher-numbered neighbours in increasing node number,
// neighbours across the wrap-around included.
template <const grid_member& M>
constexpr auto build_terms() {
  detail::check_member(M);
  std::array<grid_term, classes * edge_count(M)> terms{};
  std::size_t count = 0;
  const std::size_t d1 = M.size[0], d2 = M.size[1], d3 = M.size[2];
  for (std::size_t i3 = 0; i3 < d3; ++i3) {
    for (std::size_t i2 = 0; i2 < d2; ++i2) {
      for (std::size_t i1 = 0; i1 < d1; ++i1) {
        const std::array<std::size_t, 3> coord{i1, i2, i3};
        const std::size_t p = i1 + d1 * i2 + d1 * d2 * i3;
        for (std::size_t k = 0; k < dimension_count(M); ++k) {
          // The pair along a dimension of size 2 is one edge, kept at the node
          // whose coordinate there is 0.
          if (M.size[k] == 2 && coord[k] == 1) continue;
          std::array<std::size_t, 3> next = coord;
          next[k] = (coord[k] + 1) % M.size[k];
          const std::size_t q = next[0] + d1 * next[1] + d1 * d2 * next[2];
          const float w = M.along[k][detail::table_position(M, coord, k)];
          const std::size_t low = std::min(p, q), high = std::max(p, q);
          for (std::size_t c = 0; c < classes; ++c) {
            terms[count++] = {static_cast<std::uint16_t>(classes * low + c),
                              static_cast<std::uint16_t>(classes * high + c), w};
          }
        }
      }
    }
  }
  std::sort(terms.begin(), terms.end(), [](const grid_term& s, const grid_term& t) {
    return s.a != t.a ? s.a < t.a : s.b < t.b;
  });
  // An input pair occurring twice would mean two edges between one pair of nodes.
  for (std::size_t i = 1; i < terms.size(); ++i) {
    if (terms[i].a == terms[i - 1].a && terms[i].b == terms[i - 1].b) detail::malformed_member();
  }
  return terms;
}

// The member's term list, built once by the compiler.
template <const grid_member& M>
inline constexpr auto terms_of = build_terms<M>();

// Weighted members: each term (w · x(a)) · x(b) in single precision, the
// weight times the lower input rounded first; the running sum starts with the
// first term and takes the others in list order, in single precision.
template <std::size_t T>
float weighted_form(const std::array<grid_term, T>& terms, const float* x) {
  static_assert(T >= 1);
  float sum = (terms[0].w * x[terms[0].a]) * x[terms[0].b];
  for (std::size_t i = 1; i < T; ++i) {
    const grid_term& t = terms[i];
    const float term = (t.w * x[t.a]) * x[t.b];
    sum += term;
  }
  return sum;
}

// +1/-1 members: the product x(a) · x(b) is formed and added (weight +1) or
// subtracted (weight -1); a negative first term starts the sum at minus the
// product.
//
// A further term enters as sum + w · product. Multiplying by +1 or -1 is
// exact, and sum + (-product) is sum - product (the same rounding, the same
// sign of a zero), so every value is that of adding or subtracting the
// product; only which sign a NaN result carries is left to the machine, as
// it is for any NaN. The running sum, the chain every term waits on, then
// sees one addition per term and no branch on an irregular sign pattern.
template <std::size_t T>
float signed_unit_form(const std::array<grid_term, T>& terms, const float* x) {
  static_assert(T >= 1);
  const float first = x[terms[0].a] * x[terms[0].b];
  float sum = terms[0].w < 0.0f ? -first : first;
  for (std::size_t i = 1; i < T; ++i) {
    const grid_term& t = terms[i];
    const float product = x[t.a] * x[t.b];
    sum += t.w * product;
  }
  return sum;
}

// The value of member M at the point x (x[0] is x1).
template <const grid_member& M>
float evaluate(const float* x) {
  if constexpr (M.kind == weight_kind::weighted) {
    return weighted_form(terms_of<M>, x);
  } else {
    return signed_unit_form(terms_of<M>, x);
  }
}

}  // namespace models::gridpartition
