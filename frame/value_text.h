// The text of a value, exactly as every way into the models shows it.
#pragma once

#include <cstddef>

namespace frame {

// Room for the longest "%f" text of a float: sign, 39 integer digits, point,
// six decimals and the terminating zero.
inline constexpr std::size_t value_text_size = 64;

// Writes the value as "%f" prints it once widened to double (six decimals,
// no exponent, "inf"/"nan" as the C library spells them); returns its length.
std::size_t format_value(float value, char (&text)[value_text_size]);

}  // namespace frame
