// The value writer against the C library: the writer does its own exact
// arithmetic, so its text must be "%f" of the float widened to double.
#pragma once

#include <bit>
#include <cstdint>
#include <cstdio>
#include <string>

#include "frame/value_text.h"

namespace testing_support {

// Whether the writer's text of the float with these bits is the C
// library's; when not, `writer` and `library` hold the two texts.
inline bool value_text_agrees(std::uint32_t bits, std::string& writer, std::string& library) {
  const float value = std::bit_cast<float>(bits);
  char text[frame::value_text_size], expected[frame::value_text_size];
  const std::size_t length = frame::format_value(value, text);
  std::snprintf(expected, sizeof expected, "%f", static_cast<double>(value));
  if (std::string(text, length) == expected) return true;
  writer.assign(text, length);
  library = expected;
  return false;
}

}  // namespace testing_support
