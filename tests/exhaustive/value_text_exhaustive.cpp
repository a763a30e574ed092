// Every one of the 2^32 float bit patterns through the value writer, against
// the C library's "%f" of the float widened to double. The writer does its
// own exact arithmetic, so it must agree everywhere, not only on the sample
// the normal test run checks.
//
//   value-text-exhaustive [--threads T]
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "frame/value_text.h"
#include "tests/exhaustive/sweep.h"

namespace {

std::uint64_t check_range(std::uint64_t first, std::uint64_t last) {
  std::uint64_t failed = 0;
  for (std::uint64_t i = first; i < last; ++i) {
    const auto bits = static_cast<std::uint32_t>(i);
    const float value = std::bit_cast<float>(bits);
    char text[frame::value_text_size], expected[frame::value_text_size];
    const std::size_t length = frame::format_value(value, text);
    std::snprintf(expected, sizeof expected, "%f", static_cast<double>(value));
    if (length != std::strlen(expected) || std::memcmp(text, expected, length) != 0) {
      if (++failed <= 20) {
        char line[200];
        std::snprintf(line, sizeof line, "MISMATCH bits 0x%08x: writer %.*s, C library %s", bits,
                      static_cast<int>(length), text, expected);
        exhaustive::sweep_report(line);
      }
    }
  }
  return failed;
}

}  // namespace

int main(int argc, char** argv) {
  unsigned threads = 2;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc) {
      threads = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
    } else {
      std::fprintf(stderr, "usage: value-text-exhaustive [--threads T]\n");
      return 2;
    }
  }
  if (threads == 0) threads = 1;
  const exhaustive::sweep_result result =
      exhaustive::run_sweep("value text, every float", std::uint64_t{1} << 32, threads, check_range);
  return result.failed == 0 ? 0 : 1;
}
