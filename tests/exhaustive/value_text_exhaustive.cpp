// Every one of the 2^32 float bit patterns through the value writer, against
// the C library's "%f" of the float widened to double. The writer does its
// own exact arithmetic, so it must agree everywhere, not only on the sample
// the normal test run checks.
//
//   value-text-exhaustive [--threads T]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/exhaustive/sweep.h"
#include "tests/support/value_text_compare.h"

namespace {

std::uint64_t check_range(std::uint64_t first, std::uint64_t last) {
  std::uint64_t failed = 0;
  std::string writer, library;
  for (std::uint64_t i = first; i < last; ++i) {
    const auto bits = static_cast<std::uint32_t>(i);
    if (testing_support::value_text_agrees(bits, writer, library)) continue;
    if (++failed <= 20) {
      char line[200];
      std::snprintf(line, sizeof line, "MISMATCH bits 0x%08x: writer %s, C library %s", bits, writer.c_str(),
                    library.c_str());
      exhaustive::sweep_report(line);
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
