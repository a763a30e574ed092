#include "frame/value_text.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace frame {

namespace {

// Wide enough for the integer part of any float (below 2^128).
__extension__ typedef unsigned __int128 uint128;

// Writes the decimal digits of `value` ending just before `end`; returns
// where they start. Values of 64 bits, the common case, avoid the slower
// 128-bit division.
template <class Unsigned>
char* write_digits(char* end, Unsigned value) {
  do {
    *--end = static_cast<char>('0' + static_cast<unsigned>(value % 10));
    value /= 10;
  } while (value != 0);
  return end;
}

char* write_whole(char* end, uint128 value) {
  if (value <= UINT64_MAX) return write_digits(end, static_cast<std::uint64_t>(value));
  return write_digits(end, value);
}

}  // namespace

std::size_t format_value(float value, char (&text)[value_text_size]) {
  if (!std::isfinite(value)) {
    // "inf" and "nan" are spelled as the C library spells them.
    const int length = std::snprintf(text, sizeof text, "%f", static_cast<double>(value));
    return length < 0 ? 0 : static_cast<std::size_t>(length);
  }
  // The value widened to double is exactly significand * 2^exponent, so the
  // six-decimal text is that number times 10^6, rounded to an integer (to
  // nearest, ties to even, as "%f" rounds), with the point put back. Integer
  // arithmetic keeps every step exact: a float is below 2^128, and where it
  // has a fraction, significand * 10^6 is below 2^44.
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
  const bool negative = (bits >> 31) != 0;
  const std::uint32_t biased = (bits >> 23) & 0xffu;
  const std::uint64_t significand = biased == 0 ? (bits & 0x7fffffu) : ((bits & 0x7fffffu) | 0x800000u);
  const int exponent = biased == 0 ? -149 : static_cast<int>(biased) - 150;

  uint128 whole;   // the integer part
  std::uint32_t fraction;    // the six decimals, as millionths
  if (exponent >= 0) {
    whole = static_cast<uint128>(significand) << exponent;
    fraction = 0;
  } else {
    const int shift = -exponent;
    const std::uint64_t scaled = significand * 1000000u;
    std::uint64_t millionths = 0;  // below 2^-20 when shift >= 64: rounds to zero, never a tie
    if (shift < 64) {
      millionths = scaled >> shift;
      const std::uint64_t rest = scaled & ((std::uint64_t{1} << shift) - 1);
      const std::uint64_t half = std::uint64_t{1} << (shift - 1);
      if (rest > half || (rest == half && (millionths & 1) != 0)) ++millionths;
    }
    whole = millionths / 1000000u;
    fraction = static_cast<std::uint32_t>(millionths % 1000000u);
  }

  char buffer[value_text_size];
  char* const end = buffer + sizeof buffer;
  char* start = write_digits(end, fraction + 1000000u);  // "1dddddd" keeps the six digits
  *start = '.';                                           // and its 1 becomes the point
  start = write_whole(start, whole);
  if (negative) *--start = '-';
  const std::size_t length = static_cast<std::size_t>(end - start);
  for (std::size_t i = 0; i < length; ++i) text[i] = start[i];
  text[length] = '\0';
  return length;
}

}  // namespace frame
