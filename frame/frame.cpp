#include "frame/frame.h"

#include <cstdio>

namespace frame {

read_status read_point(float* x, std::size_t n) {
  std::FILE* file = std::fopen(point_file_name, "rt");
  if (file == nullptr) return read_status::cannot_open;
  read_status status = read_status::ok;
  for (std::size_t k = 0; k < n; ++k) {
    if (std::fscanf(file, "%f", &x[k]) != 1) {
      status = read_status::cannot_read;
      break;
    }
  }
  std::fclose(file);
  return status;
}

write_status write_value(objective_fn objective, const float* x) {
  std::FILE* file = std::fopen(value_file_name, "wt");
  if (file == nullptr) return write_status::cannot_open;
  char text[value_text_size];
  const std::size_t length = format_value(objective(x), text);
  const bool written = std::fwrite(text, 1, length, file) == length;
  const bool closed = std::fclose(file) == 0;
  if (written && closed) return write_status::ok;
  std::remove(value_file_name);
  return write_status::cannot_write;
}

int run(std::size_t n, float* x, objective_fn objective) {
  switch (read_point(x, n)) {
    case read_status::cannot_open:
      std::fputs(cannot_open_input, stdout);
      return 0;
    case read_status::cannot_read:
      std::fputs(cannot_read_input, stdout);
      return 0;
    case read_status::ok:
      break;
  }
  switch (write_value(objective, x)) {
    case write_status::cannot_open:
      std::fputs(cannot_open_output, stdout);
      break;
    case write_status::cannot_write:
      std::fputs(cannot_write_output, stdout);
      break;
    case write_status::ok:
      break;
  }
  return 0;
}

}  // namespace frame
