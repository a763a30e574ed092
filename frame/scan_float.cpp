#include "frame/scan_float.h"

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace frame {

namespace {

// Powers of ten that a double holds exactly.
constexpr double exact_powers_of_ten[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                          1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                          1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The plain decimal form "[sign] digits [. digits] [e [sign] digits]" with at
// least one digit before the exponent and the exponent (if any) complete, as
// significand * 10^exponent10.
struct decimal {
  bool negative = false;
  std::uint64_t significand = 0;
  int exponent10 = 0;
};

// The float nearest to significand * 10^exponent10, or false when the quick
// estimate cannot decide it. The estimate in double is off by at most a few
// units in its last place (one rounding for the significand, up to three for
// the scaling); its rounding to float is right unless it lies within that
// error of a point halfway between two floats, which the guard below detects.
bool quick_float(const decimal& d, float* value) {
  if (d.significand == 0) {
    *value = d.negative ? -0.0f : 0.0f;
    return true;
  }
  int e = d.exponent10;
  if (e < -44 || e > 44) return false;
  double estimate = static_cast<double>(d.significand);
  while (e > 22) {
    estimate *= 1e22;
    e -= 22;
  }
  while (e < -22) {
    estimate /= 1e22;
    e += 22;
  }
  estimate = e >= 0 ? estimate * exact_powers_of_ten[e] : estimate / exact_powers_of_ten[-e];

  // Below the smallest normal float the spacing of floats changes; leave
  // those to strtof, and likewise anything from the top binade up.
  if (!(estimate >= static_cast<double>(FLT_MIN)) || !(estimate < 0x1p127)) return false;
  // The 29 low bits of the double's significand are the part below a float's
  // precision; 2^28 there is exactly halfway between two floats.
  const std::uint64_t low = std::bit_cast<std::uint64_t>(estimate) & ((std::uint64_t{1} << 29) - 1);
  const std::uint64_t halfway = std::uint64_t{1} << 28;
  const std::uint64_t distance = low > halfway ? low - halfway : halfway - low;
  if (distance <= 64) return false;
  const float rounded = static_cast<float>(estimate);
  *value = d.negative ? -rounded : rounded;
  return true;
}

// Eight characters at once, as one little-endian word: are they all digits,
// and what number do they spell? No byte carries into another unless one of
// them is not a digit, which the test catches first.
bool eight_digits(std::uint64_t word) {
  return ((word + 0x4646464646464646u) | (word - 0x3030303030303030u)) & 0x8080808080808080u ? false : true;
}

std::uint32_t value_of_eight_digits(std::uint64_t word) {
  word -= 0x3030303030303030u;
  word = word * 10 + (word >> 8);  // pairs of digits
  word = (((word & 0x000000ff000000ffu) * (100 + (1000000ull << 32))) +
          (((word >> 16) & 0x000000ff000000ffu) * (1 + (10000ull << 32)))) >>
         32;
  return static_cast<std::uint32_t>(word);
}

// Appends the run of digits from p on to *significand; returns the end of
// the run. A significand of more than 19 digits wraps; the caller counts the
// digits and gives such a number to strtof.
const char* take_digits(const char* p, const char* end, std::uint64_t* significand) {
  std::uint64_t value = *significand;
  if constexpr (std::endian::native == std::endian::little) {
    while (end - p >= 8) {
      std::uint64_t word;
      std::memcpy(&word, p, sizeof word);
      if (!eight_digits(word)) break;
      value = value * 100000000u + value_of_eight_digits(word);
      p += 8;
    }
  }
  for (unsigned digit; p < end && (digit = static_cast<unsigned>(*p - '0')) < 10; ++p) value = value * 10 + digit;
  *significand = value;
  return p;
}

// Reads "[sign] digits [. digits] [e [sign] digits]" from p on, with at least
// one digit before the exponent and the exponent (if any) complete; returns
// the position after it, or nullptr when the text does not start that way,
// has more than 19 significant digits, or has an exponent too long to matter
// (all of which are left to strtof).
const char* parse_plain_decimal(const char* p, const char* end, decimal* out) {
  if (p < end && (*p == '+' || *p == '-')) out->negative = *p++ == '-';
  const char* const first = p;
  std::uint64_t significand = 0;
  while (p < end && *p == '0') ++p;  // leading zeros carry no digit
  const char* significant = p;
  p = take_digits(p, end, &significand);
  std::ptrdiff_t significant_digits = p - significant;
  bool any_digit = p != first;
  int fraction_digits = 0;
  if (p < end && *p == '.') {
    const char* const fraction = ++p;
    if (significand == 0) {
      while (p < end && *p == '0') ++p;  // they only scale the value
    }
    significant = p;
    p = take_digits(p, end, &significand);
    significant_digits += p - significant;
    // A fraction this long (leading zeros and all) is far below any float;
    // strtof judges it, and the count below stays within an int.
    if (p - fraction > 100000) return nullptr;
    fraction_digits = static_cast<int>(p - fraction);
    any_digit = any_digit || p != fraction;
  }
  // 19 digits always fit 64 bits; a longer significand (which has wrapped)
  // goes to strtof.
  if (!any_digit || significant_digits > 19) return nullptr;
  int exponent = 0;
  if (p < end && (*p == 'e' || *p == 'E')) {
    ++p;
    bool negative_exponent = false;
    if (p < end && (*p == '+' || *p == '-')) negative_exponent = *p++ == '-';
    if (p == end || !is_digit(*p)) return nullptr;
    int digits = 0;
    for (; p < end && is_digit(*p); ++p) {
      if (exponent == 0 && *p == '0') continue;
      if (++digits > 6) return nullptr;  // far outside any float
      exponent = exponent * 10 + (*p - '0');
    }
    if (negative_exponent) exponent = -exponent;
  }
  out->significand = significand;
  out->exponent10 = exponent - fraction_digits;
  return p;
}

}  // namespace

const char* scan_plain_decimal(const char* begin, const char* end, float* value) {
  const char* p = begin;
  while (p < end && is_c_space(static_cast<unsigned char>(*p))) ++p;
  decimal d;
  p = parse_plain_decimal(p, end, &d);
  // Only white space makes the number's end certain: anything else may
  // belong to it ("1.5.", "1e5e", "0x1") or be read in a way of its own.
  if (p == nullptr || p == end || !is_c_space(static_cast<unsigned char>(*p))) return nullptr;
  return quick_float(d, value) ? p : nullptr;
}

bool convert_number(number_text& text, float* value) {
  const char* start = text.c_str();
  const char* text_end = start + text.size();
  decimal d;
  if (parse_plain_decimal(start, text_end, &d) == text_end && quick_float(d, value)) return true;
  char* end = nullptr;
  const float converted = std::strtof(start, &end);
  if (end == start) return false;
  *value = converted;
  return true;
}

}  // namespace frame
