// Reads a text as a sequence of "%f" conversions twice, once with the C
// library's fscanf and once with the frame's scanner, so that tests and the
// fuzz target can demand the same numbers, bit for bit, and the same stop.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

// The bits of each number converted, in order, up to the first failed
// conversion or `limit` numbers.
std::vector<std::uint32_t> scan_with_library(const std::string& text, std::size_t limit);
std::vector<std::uint32_t> scan_with_frame(const std::string& text, std::size_t limit);

}  // namespace testing_support
