#include "models/transcendental/castemire.h"

#include "crmath/crmath.h"

#include "base/numbers.h"
#include "models/weighted_sum.h"

namespace models::castemire {
namespace {

struct root_term {
  std::size_t input;  // index into x
  double weight;
};

// The square-root terms in the order they are added: x43, x44, x45, then x1 … x6.
constexpr root_term root_terms[9] = {
    {42, 322.234552934},  // x43
    {43, 302.50169455058},  // x44
    {44, 228.02026850162},  // x45
    {0, 6050.05692401735},  // x1
    {1, 5835.32285968594},  // x2
    {2, 5989.86353513014},  // x3
    {3, 539.712349032506},  // x4
    {4, 16850.0288492985},  // x5
    {5, 8222.60184978362},  // x6
};

// The linear weights, negated, in the order the negated cost adds them:
// x46 … x66 first, then x7 … x42. A negated literal is the exact negation of
// the weight it stands for.
constexpr double negated_weight_46_to_66[21] = {
    -151717.47132,  // x46
    -158432.66708,  // x47
    -155503.75356,  // x48
    -17986.4749305945,  // x49
    -16608.1293312542,  // x50
    -12718.9428305151,  // x51
    -31542.1682444641,  // x52
    -27684.4467382033,  // x53
    -21088.788254886,  // x54
    -32968.2805196111,  // x55
    -15382.4826683217,  // x56
    -13024.4125650671,  // x57
    -32589.6848153206,  // x58
    -20134.3014301096,  // x59
    -32223.2266900764,  // x60
    -17748.5846986448,  // x61
    -17549.9907064495,  // x62
    -36772.5625416759,  // x63
    -31609.4271891265,  // x64
    -9416.32984942185,  // x65
    -21045.6190121083,  // x66
};

constexpr double negated_weight_7_to_42[36] = {
    -12173.2900202663, -11461.683166994, -7650.9016787939, -13294.0811055533, -7956.7979482407, -8719.97128915194,  // x7 … x12
    -155924.233130298, -146809.461963092, -97998.2383591604, -170280.129538065, -101916.377264214, -111691.649004965,  // x13 … x18
    -70941.2467141159, -66794.2759890772, -44586.508879453, -77472.7855802693, -46369.154547438, -50816.6349059184,  // x19 … x24
    -62277.6953743628, -58637.1647732989, -39141.4747613728, -68011.5837210299, -40706.4185566037, -44610.7596808173,  // x25 … x30
    -268487.828840519, -252792.993779081, -168744.355633672, -293207.42104374, -175491.046552681, -192323.205565495,  // x31 … x36
    -66974.7313782537, -63059.6289067364, -42093.5576073164, -73141.0743917914, -43776.5307757616, -47975.3405812849,  // x37 … x42
};

// The guard keeps the root real at an input of 0 and down to −1e-06.
constexpr double root_guard = 1e-06;

double root_value(const float* x, const root_term& term) {
  return term.weight * crmath::sqrt(static_cast<double>(x[term.input]) + root_guard);
}

double root_part(const float* x) {
  double r = root_value(x, root_terms[0]);
  for (std::size_t i = 1; i < 9; ++i) r += root_value(x, root_terms[i]);
  return r;
}

}  // namespace

float objective(const float* x) {
  // W is the negated cost, −R − c46·x46 − …; the value is −W, which makes an
  // exact cancellation print as −0.
  double w = add_weighted(-root_part(x), x + 45, negated_weight_46_to_66, 21);
  w = add_weighted(w, x + 6, negated_weight_7_to_42, 36);
  return -static_cast<float>(w);
}

}  // namespace models::castemire
