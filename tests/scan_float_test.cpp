// The frame's scanner against the C library's "%f" conversion: the same
// numbers, bit for bit, and the same place where conversion stops.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>

#include "tests/support/scan_compare.h"

namespace {

using testing_support::scan_with_frame;
using testing_support::scan_with_library;

void expect_same_as_library(const std::string& text) {
  EXPECT_EQ(scan_with_frame(text, 16), scan_with_library(text, 16)) << "text: \"" << text << '"';
}

TEST(ScanFloat, AgreesWithTheLibraryOnTrickyTexts) {
  const char* texts[] = {
      // plain forms, signs, exponents
      "0", "-0", "+0", "1", "-1", "+1.5", ".5", "5.", "-.5", "+.e1", "00012.500", "1e5", "1E5", "1e+5",
      "1E-5", "1e", "1e+", "1e-", "1E+x", "1.5e", "1ee5", "1e5e5", "1.2.3", "..1", "-", "+", "-+1", "+-1",
      "--1", ".", "e5", "-e5", "0e5", "0e", "0.e1", "00e1", "1e0005", "1e-0005",
      // rounding: halfway cases, long digit strings, limits
      "0.1", "16777217", "16777219", "16777216.000000000001", "16777217.000000000001",
      "0.30000001192092896", "3.4028235e38", "3.4028236e38", "3.40282356779733661637539395458142568448e38",
      "3.40282356779733661637539395458142568449e38", "1e39", "-1e39", "1e-45", "7e-46", "7.1e-46",
      "1.401298464324817e-45", "1.1754943e-38", "1.1754942e-38", "2.3509886e-38", "1e-50",
      "123456789012345678901234567890", "0.000000000000000000000000000001234567890123456789",
      "1.00000005960464477539062499999", "1.000000059604644775390625", "1.00000005960464477539062500001",
      "9999999999999999999", "18446744073709551615", "18446744073709551616",
      "1e400", "1e-400", "1e99999999999999999999", "0e99999999999999", "0.0000e-99999999",
      // hexadecimal
      "0x", "0x1", "0X1P3", "0x1p", "0x1p+", "0x.8", "0x.p1", "0x1.8p-1", "0xg", "-0x", "0x1e3", "0x1p1f",
      // words
      "inf", "INF", "-inf", "+Inf", "infinity", "INFINITY", "infin", "infx", "infinityx", "in", "i",
      "nan", "NaN", "-nan", "nan(123)", "na", "n", "nanx",
      // separators and what follows a number
      " \t\n\v\f\r 1", "1 2 3", "1\t2\n3\r\n4", "1,2", "1;2", "1x2", "1-2", "1+2", "1e2e3", "1.2.3.4",
      "", "   ", "\xff", "1\xff", "12\n\n\n\n",
  };
  for (const char* text : texts) expect_same_as_library(text);
  // A NUL byte stops a number like any other character that cannot go on it.
  expect_same_as_library(std::string("1\0 2", 4));
  expect_same_as_library(std::string("1 \0 2", 5));
  expect_same_as_library(std::string(1000, '9').append(" 1"));
  expect_same_as_library(std::string("0.").append(60, '0').append("1e60"));
  expect_same_as_library(std::string(200, '0').append("1.5"));
}

// Random texts from the pieces numbers are made of.
std::string random_text(std::mt19937_64& random) {
  static const char* pieces[] = {"0", "1", "5", "9", "2", "7", "00", "99", ".", ".", "e", "E", "-", "+",
                                 " ", " ", "\n", "\t", "x", "p", "i", "n", "a", "f", "inf", "nan",
                                 "e-", "e+", "0x", "1e", "e38", "e-45", "123456789", "x"};
  std::uniform_int_distribution<std::size_t> piece(0, std::size(pieces) - 1);
  std::uniform_int_distribution<int> length(1, 12);
  std::string text;
  for (int i = length(random); i > 0; --i) text += pieces[piece(random)];
  return text;
}

// Random decimals that land anywhere in the float range, with up to 25
// significant digits: what the quick conversion path must get exactly right.
std::string random_decimal(std::mt19937_64& random) {
  std::uniform_int_distribution<int> digits(1, 25), digit(0, 9), exponent(-50, 40), coin(0, 1);
  std::string text = coin(random) ? "-" : "";
  const int count = digits(random);
  const int point = std::uniform_int_distribution<int>(0, count)(random);
  for (int i = 0; i < count; ++i) {
    if (i == point) text += '.';
    text += static_cast<char>('0' + digit(random));
  }
  if (coin(random)) text.append("e").append(std::to_string(exponent(random)));
  return text;
}

TEST(ScanFloat, AgreesWithTheLibraryOnRandomTexts) {
  std::mt19937_64 random(20261216);
  for (int i = 0; i < 200000; ++i) {
    const std::string text = random_text(random);
    const auto frame = scan_with_frame(text, 16);
    if (frame != scan_with_library(text, 16)) expect_same_as_library(text);
  }
}

TEST(ScanFloat, AgreesWithTheLibraryOnRandomDecimals) {
  std::mt19937_64 random(7);
  for (int i = 0; i < 300000; ++i) {
    const std::string text = random_decimal(random);
    if (scan_with_frame(text, 1) != scan_with_library(text, 1)) expect_same_as_library(text);
  }
}

// Every float's shortest round-trip text and its neighbours' halfway points
// are where a quick conversion would go wrong first.
TEST(ScanFloat, AgreesWithTheLibraryNearHalfwayPoints) {
  std::mt19937_64 random(11);
  std::uniform_int_distribution<std::uint32_t> bits(0, 0x7f7fffffu);
  char text[64];
  for (int i = 0; i < 100000; ++i) {
    const float value = std::bit_cast<float>(bits(random));
    const double halfway = (static_cast<double>(value) + static_cast<double>(std::nextafter(value, std::numeric_limits<float>::infinity()))) / 2;
    for (const char* format : {"%.9g", "%.17g", "%.25g"}) {
      for (const double number : {static_cast<double>(value), halfway, std::nextafter(halfway, 0.0),
                                  std::nextafter(halfway, 1e300)}) {
        std::snprintf(text, sizeof text, format, number);
        if (scan_with_frame(text, 1) != scan_with_library(text, 1)) expect_same_as_library(text);
      }
    }
  }
}

}  // namespace
