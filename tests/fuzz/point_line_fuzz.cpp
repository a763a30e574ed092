// Fuzz target: the batch evaluator's line reader.
//
// The input is cut into lines and comments the way the batch evaluator cuts
// it, and each line is read for points of several sizes, from a buffer of
// exactly the line's length so that the sanitizer sees any read past its end.
// The numbers the reader takes must be the C library's "%f" numbers of the
// same text, bit for bit; a line taken as a point must hold exactly N of
// them; an empty line none. Any difference aborts with the line shown.
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/scan_compare.h"
#include "tools/point_line.h"

namespace {

constexpr std::size_t sizes[] = {1, 3, 12};
constexpr std::size_t most_numbers = 13;

[[noreturn]] void fail(const char* what, const std::string& line, std::size_t n) {
  std::fprintf(stderr, "line reader differs from \"%%f\" (N = %zu): %s\nline (%zu bytes):", n, what,
               line.size());
  for (const char c : line) std::fprintf(stderr, " %02x", static_cast<unsigned char>(c));
  std::fprintf(stderr, "\n");
  std::abort();
}

void check_line(const std::string& line) {
  const std::vector<std::uint32_t> library = testing_support::scan_with_library(line, most_numbers);
  const std::vector<char> exact(line.begin(), line.end());
  for (const std::size_t n : sizes) {
    float x[12] = {};
    const tools::line_result result = tools::read_point_line(exact.data(), exact.data() + exact.size(), x, n);
    if (result.count > n || result.count > library.size()) fail("more numbers than \"%f\" reads", line, n);
    for (std::size_t k = 0; k < result.count; ++k) {
      if (std::bit_cast<std::uint32_t>(x[k]) != library[k]) fail("a number differs", line, n);
    }
    switch (result.kind) {
      case tools::line_kind::point:
        if (library.size() != n) fail("a point whose text holds another count of numbers", line, n);
        break;
      case tools::line_kind::empty:
        if (!library.empty()) fail("an empty line with numbers", line, n);
        break;
      case tools::line_kind::too_few:
        if (library.size() != result.count) fail("too few numbers, but \"%f\" reads another count", line, n);
        break;
      case tools::line_kind::too_many:
      case tools::line_kind::not_a_number:
        break;
    }
    (void)tools::describe(result, n);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const char* const end = reinterpret_cast<const char*>(data) + size;
  for (const char* line = reinterpret_cast<const char*>(data); line < end;) {
    const char* next = static_cast<const char*>(std::memchr(line, '\n', static_cast<std::size_t>(end - line)));
    next = next == nullptr ? end : next + 1;
    const char* comment = static_cast<const char*>(std::memchr(line, '#', static_cast<std::size_t>(next - line)));
    check_line(std::string(line, comment == nullptr ? next : comment));
    line = next;
  }
  return 0;
}
