#include "tests/support/scan_compare.h"

#include <bit>
#include <cstdio>

#include "frame/scan_float.h"

namespace testing_support {

std::vector<std::uint32_t> scan_with_library(const std::string& text, std::size_t limit) {
  std::vector<std::uint32_t> numbers;
  // fmemopen cannot open an empty buffer everywhere; an empty text has no number.
  if (text.empty()) return numbers;
  std::FILE* file = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
  if (file == nullptr) return numbers;
  float value = 0;
  while (numbers.size() < limit && std::fscanf(file, "%f", &value) == 1) {
    numbers.push_back(std::bit_cast<std::uint32_t>(value));
  }
  std::fclose(file);
  return numbers;
}


std::vector<std::uint32_t> scan_with_frame(const std::string& text, std::size_t limit) {
  std::vector<std::uint32_t> numbers;
  frame::text_source in{text.data(), text.data() + text.size()};
  float value = 0;
  while (numbers.size() < limit && frame::scan_float(in, &value)) {
    numbers.push_back(std::bit_cast<std::uint32_t>(value));
  }
  return numbers;
}

}  // namespace testing_support
