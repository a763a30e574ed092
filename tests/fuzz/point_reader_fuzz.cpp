// Fuzz target: the programs' point reader against the C library's "%f".
//
// Every input is read as a sequence of "%f" conversions by the library and by
// the frame's scanner: the same numbers, bit for bit, the same place where
// each conversion stops, the same failure. Then the input is read the way a
// program reads it, from a point file in chunks, for N at the number of
// values the library finds (a whole point) and one more (a failed read),
// as it is and (for about one input in eight) moved so that the reader's
// chunk boundary falls in the middle of it. Any difference aborts with the
// input shown.
#include <fcntl.h>
#include <unistd.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "frame/frame.h"
#include "frame/scan_float.h"
#include "tests/support/scan_compare.h"

namespace {

constexpr std::size_t most_numbers = 64;
// The point reader's chunk size (its buffer in frame/frame.cpp); leading white
// space moves the input onto the boundary between two chunks.
constexpr std::size_t chunk = 16384;

// The point reader opens the point file in the working directory: each
// input's whole reads run in a scratch directory, the rest (libFuzzer's own
// files) in the directory the fuzzer started in.
char scratch[64];
int home = -1;

void remove_scratch() {
  const std::string point_file = std::string(scratch) + "/" + frame::point_file_name;
  unlink(point_file.c_str());
  rmdir(scratch);
}

[[noreturn]] void fail(const char* what, const std::string& text) {
  if (fchdir(home) != 0) std::fprintf(stderr, "cannot return to the starting directory\n");
  remove_scratch();
  std::fprintf(stderr, "point reader differs from \"%%f\": %s\ninput (%zu bytes):", what, text.size());
  for (const char c : text) std::fprintf(stderr, " %02x", static_cast<unsigned char>(c));
  std::fprintf(stderr, "\n");
  std::abort();
}

// Where each successful conversion leaves off, counted from the start.
std::vector<long> library_stops(const std::string& text, std::size_t limit) {
  std::vector<long> stops;
  if (text.empty()) return stops;
  std::FILE* file = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
  if (file == nullptr) std::abort();
  float value = 0;
  while (stops.size() < limit && std::fscanf(file, "%f", &value) == 1) stops.push_back(std::ftell(file));
  std::fclose(file);
  return stops;
}

std::vector<long> frame_stops(const std::string& text, std::size_t limit) {
  std::vector<long> stops;
  frame::text_source in{text.data(), text.data() + text.size()};
  float value = 0;
  while (stops.size() < limit && frame::scan_float(in, &value)) stops.push_back(in.next - text.data());
  return stops;
}

void write_point_file(const std::string& content) {
  std::FILE* file = std::fopen(frame::point_file_name, "wb");
  if (file == nullptr || std::fwrite(content.data(), 1, content.size(), file) != content.size()) std::abort();
  if (std::fclose(file) != 0) std::abort();
}

// Reads the point file as a program does and compares with what the library
// read from the same text.
void check_whole_read(const std::string& text, const std::vector<std::uint32_t>& library, std::size_t n) {
  std::vector<float> x(n);
  const frame::read_status status = frame::read_point(x.data(), n);
  if (library.size() < n) {
    if (status != frame::read_status::cannot_read) fail("a short point was read as whole", text);
    return;
  }
  if (status != frame::read_status::ok) fail("a whole point was not read", text);
  for (std::size_t k = 0; k < n; ++k) {
    if (std::bit_cast<std::uint32_t>(x[k]) != library[k]) fail("a point file's number differs", text);
  }
}

// The point as long as the library reads it, and one number more.
void check_whole_reads(const std::string& text, const std::vector<std::uint32_t>& library) {
  if (!library.empty()) check_whole_read(text, library, library.size());
  if (library.size() < most_numbers) check_whole_read(text, library, library.size() + 1);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // In memory where there is a memory file system: a point file is written
  // for every input, and on a disk that is the slowest step by far.
  std::snprintf(scratch, sizeof scratch, "%s/fuzz_point_reader.XXXXXX",
                access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
  home = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (home < 0 || mkdtemp(scratch) == nullptr) std::abort();
  std::atexit(remove_scratch);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::vector<std::uint32_t> library = testing_support::scan_with_library(text, most_numbers);
  if (testing_support::scan_with_frame(text, most_numbers) != library) fail("numbers", text);
  if (frame_stops(text, most_numbers) != library_stops(text, most_numbers)) fail("where a number ends", text);

  if (chdir(scratch) != 0) std::abort();
  write_point_file(text);
  check_whole_reads(text, library);
  // White space before the first number changes nothing a conversion does.
  // Scanning a chunk of it costs several times the other checks together, so
  // the moved read runs on about one input in eight, chosen by the input's
  // bytes so that a saved input repeats its run exactly.
  std::size_t sum = size;
  for (const std::uint8_t byte : std::span(data, size)) sum += byte;
  if (sum % 8 == 0) {
    const std::string moved = std::string(size / 2 < chunk ? chunk - size / 2 : 0, ' ') + text;
    write_point_file(moved);
    check_whole_reads(moved, library);
  }
  if (fchdir(home) != 0) std::abort();
  return 0;
}
