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

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f' || c == '\n'; }

// Reads the numbers of one line into point. Returns an empty string when the
// line holds exactly point.size() numbers (or none at all: *empty is set), or
// else what is wrong with it.
std::string parse_line(char* line, std::vector<float>& point, bool* empty) {
  if (char* comment = std::strchr(line, '#')) *comment = '\0';
  const std::size_t n = point.size();
  std::size_t count = 0;
  char* p = line;
  while (true) {
    while (is_blank(*p)) ++p;
    if (*p == '\0') break;
    char* end = p;
    while (*end != '\0' && !is_blank(*end)) ++end;
    const char saved = *end;
    *end = '\0';
    char* parsed = nullptr;
    const float value = std::strtof(p, &parsed);
    if (parsed != end) return std::string("'").append(p).append("' is not a number");
    if (count == n) return std::string("too many numbers (the model takes ").append(std::to_string(n)).append(")");
    point[count++] = value;
    *end = saved;
    p = end;
  }
  *empty = count == 0;
  if (count != 0 && count < n) {
    return std::string("too few numbers: ").append(std::to_string(count)).append(" of ").append(std::to_string(n));
  }
  return {};
}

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
  for (unsigned long number = 1; getline(&line, &capacity, in) >= 0; ++number) {
    bool empty = false;
    const std::string problem = parse_line(line, point, &empty);
    if (!problem.empty()) {
      std::fflush(stdout);
      std::fprintf(stderr, "objeval: %s:%lu: %s\n", source, number, problem.c_str());
      status = 1;
      break;
    }
    if (empty) continue;
    float value = 0;
    objeval_evaluate(model, point.data(), &value);
    char text[OBJEVAL_VALUE_TEXT_SIZE];
    std::size_t length = 0;
    objeval_value_text(value, text, sizeof text, &length);
    text[length++] = '\n';
    std::fwrite(text, 1, length, stdout);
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
