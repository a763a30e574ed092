// One line of the batch evaluator's input: a point of N numbers, read with
// exactly the scanner the programs use on their point files, so that a line
// gives the value a program would give for the same text.
#pragma once

#include <cstddef>
#include <string>

namespace tools {

enum class line_kind { point, empty, too_few, too_many, not_a_number };

struct line_result {
  line_kind kind = line_kind::empty;
  std::size_t count = 0;  // numbers read
  std::string token;      // for not_a_number: the text that is not one
};

// Reads the numbers of the text from begin to end (a line without its
// comment) into x[0..n). Numbers are separated by white space; each must be
// a whole "%f" number, ending at white space or at the end of the line.
line_result read_point_line(const char* begin, const char* end, float* x, std::size_t n);

// What is wrong with a line that is not a point, for the message.
std::string describe(const line_result& result, std::size_t n);

}  // namespace tools
