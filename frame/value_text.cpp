#include "frame/value_text.h"

#include <cstdio>

namespace frame {

std::size_t format_value(float value, char (&text)[value_text_size]) {
  // The widening is exact, so the text shows the single-precision value itself.
  const int length = std::snprintf(text, sizeof text, "%f", static_cast<double>(value));
  return length < 0 ? 0 : static_cast<std::size_t>(length);
}

}  // namespace frame
