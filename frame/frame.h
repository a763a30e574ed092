// The run shared by every evaluator program: read the point from the point
// file, evaluate the model once the value file is open, write the value.
#pragma once

#include <cstddef>

#include "base/numbers.h"
#include "frame/value_text.h"

namespace frame {

// Every model is a pure function of its point; x[0] is x1 of the point file.
using objective_fn = float (*)(const float* x);

inline constexpr char point_file_name[30] = "input.txt";
inline constexpr char value_file_name[30] = "output.txt";

inline constexpr char cannot_open_input[] = "Can not open the input file!!!";
inline constexpr char cannot_read_input[] = "Can not read the input file!!!";
inline constexpr char cannot_open_output[] = "Can not open the output file!!!";
inline constexpr char cannot_write_output[] = "Can not write the output file!!!";

enum class read_status { ok, cannot_open, cannot_read };
enum class write_status { ok, cannot_open, cannot_write };

// Opens the point file and reads exactly n numbers into x, each exactly as
// the C library's "%f" conversion would (see scan_float.h). Anything short of
// n numbers (end of file, text that is not a number) is cannot_read: a value
// computed from a half-read point would look like a real one.
read_status read_point(float* x, std::size_t n);

// Opens the value file, and only then evaluates the objective and writes its
// value. A write or close that fails removes the value file again, so that no
// truncated number can be taken for a value.
write_status write_value(objective_fn objective, const float* x);

// The whole run: read, evaluate, write, print the message of a failure on
// standard output. Always returns exit status 0.
int run(std::size_t n, float* x, objective_fn objective);

// Makes sure descriptors 0, 1 and 2 are open, filling any the caller left
// closed with /dev/null. A file opened while one of them is closed would
// take its number, and whatever is written to standard output or error (a
// failure's message, the C library's last words) would land in that file:
// the value file, or a stand-in's log. False if a closed one cannot be
// filled.
bool hold_standard_descriptors();

// The pieces run() is made of, for a program that does more between them
// (the logging stand-in, frame/logged.h) and must fail in the same ways.
//
// Readies the process for a run: failures are reported rather than
// signalled, and standard input, output and error are open (see
// hold_standard_descriptors). False when the run must not go on: it then
// touches no file and prints nothing.
bool prepare_run();
// The message of a failed read or write; nullptr for ok.
const char* message_of(read_status status);
const char* message_of(write_status status);
// Prints a message on standard output, without a line end.
void print_message(const char* message);
// The value file opened for writing as write_value opens it; -1 if it cannot be.
int open_value_file();
// Writes the value's text to the open value file and closes it; on failure
// removes the file again, as write_value does.
write_status write_value_text(int fd, float value);

template <std::size_t N>
int run(objective_fn objective) {
  float x[N];
  return run(N, x, objective);
}

}  // namespace frame
