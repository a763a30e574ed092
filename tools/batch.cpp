// objeval: evaluates many points of one model in one process.
//
//   objeval MODEL [FILE]
//
// Reads points from FILE (or standard input), one point of N numbers a line;
// blank lines and text after '#' are skipped. Writes one value a line, in
// exactly the text the model's program writes to its value file. Stops at the
// first line that is not a whole point, naming it, with exit status 1.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "objeval.h"
#include "tools/point_line.h"

namespace {

constexpr char usage[] =
    "usage: objeval MODEL [FILE]\n"
    "       objeval --list | --help | --version\n"
    "\n"
    "Evaluates the model at every point of FILE (standard input when FILE is\n"
    "absent or '-'): one point of N numbers per line, separated by blanks or\n"
    "tabs; blank lines and text after '#' are skipped. Prints one value per\n"
    "line, exactly as the model's program writes it to its value file.\n"
    "\n"
    "  --list     print every model with its input count N\n"
    "  --help     print this text\n"
    "  --version  print the version\n"
    "\n"
    "Exit status: 0 when every point was evaluated, 1 when a line is not a\n"
    "whole point (nothing is printed for it or after it), 2 for a usage error.\n";

int list_models() {
  for (std::size_t i = 0; i < objeval_model_count(); ++i) {
    const objeval_model* model = objeval_model_at(i);
    std::printf("%-12s %zu\n", objeval_model_name(model), objeval_model_inputs(model));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) return std::fputs(usage, stdout), 0;
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) return std::printf("objeval %s\n", objeval_version()), 0;
  if (argc == 2 && std::strcmp(argv[1], "--list") == 0) return list_models();
  if (argc < 2 || argc > 3 || argv[1][0] == '-') {
    std::fputs(usage, stderr);
    return 2;
  }
  const objeval_model* model = nullptr;
  if (objeval_find_model(argv[1], &model) != OBJEVAL_OK) {
    std::fprintf(stderr, "objeval: unknown model '%s' (see objeval --list)\n", argv[1]);
    return 2;
  }
  const bool from_stdin = argc == 2 || std::strcmp(argv[2], "-") == 0;
  const char* source = from_stdin ? "<stdin>" : argv[2];
  std::FILE* in = from_stdin ? stdin : std::fopen(argv[2], "r");
  if (in == nullptr) {
    std::fprintf(stderr, "objeval: cannot open %s: %s\n", source, std::strerror(errno));
    return 2;
  }

  static char out_buffer[1 << 16];
  std::setvbuf(stdout, out_buffer, _IOFBF, sizeof out_buffer);
  std::vector<float> point(objeval_model_inputs(model));
  char* line = nullptr;
  std::size_t capacity = 0;
  int status = 0;
  const std::size_t n = point.size();
  for (unsigned long number = 1;; ++number) {
    const ssize_t length = getline(&line, &capacity, in);
    if (length < 0) break;
    const char* end = line + length;
    if (const void* comment = std::memchr(line, '#', static_cast<std::size_t>(length))) {
      end = static_cast<const char*>(comment);
    }
    const tools::line_result result = tools::read_point_line(line, end, point.data(), n);
    if (result.kind == tools::line_kind::empty) continue;
    if (result.kind != tools::line_kind::point) {
      std::fflush(stdout);
      std::fprintf(stderr, "objeval: %s:%lu: %s\n", source, number, tools::describe(result, n).c_str());
      status = 1;
      break;
    }
    float value = 0;
    objeval_evaluate(model, point.data(), &value);
    char text[OBJEVAL_VALUE_TEXT_SIZE + 1];
    std::size_t text_length = 0;
    objeval_value_text(value, text, sizeof text, &text_length);
    text[text_length++] = '\n';
    std::fwrite(text, 1, text_length, stdout);
  }
  if (status == 0 && std::ferror(in)) {
    std::fprintf(stderr, "objeval: cannot read %s: %s\n", source, std::strerror(errno));
    status = 1;
  }
  std::free(line);
  if (!from_stdin) std::fclose(in);
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "objeval: cannot write the values: %s\n", std::strerror(errno));
    status = 1;
  }
  return status;
}
