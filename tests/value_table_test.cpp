// Drives every row of the value tables (tests/values/<family>.tsv) of the
// families built.
//
// A row is: model <TAB> point <TAB> expected value text [<TAB> note]. The point
// is a list of numbers separated by blanks, where "R*v" stands for R copies of
// v; it must hold exactly the model's N numbers. The expected text is the
// exact content of the value file. Each row is checked in-process and through
// the model's own program in a scratch directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "models/registry.h"
#include "tests/support/files.h"
#include "tests/support/model_values.h"

#ifndef OBJEVAL_VALUE_TABLES
#error "OBJEVAL_VALUE_TABLES must list the value tables, separated by ':'"
#endif

namespace {

using namespace testing_support;

struct value_row {
  std::string where;  // file:line, for messages
  std::string model;
  std::string point;  // the point text as it goes into the point file
  std::string expected;
};

// Expands "R*v" shorthands; returns the point text, one number a blank.
std::string expand_point(const std::string& spec, std::size_t& count) {
  std::istringstream in(spec);
  std::string token, text;
  count = 0;
  while (in >> token) {
    std::size_t repeat = 1;
    if (const auto star = token.find('*'); star != std::string::npos) {
      repeat = std::stoul(token.substr(0, star));
      token = token.substr(star + 1);
    }
    for (std::size_t i = 0; i < repeat; ++i) {
      text += token;
      text += ' ';
      ++count;
    }
  }
  return text;
}

std::vector<value_row> load_rows() {
  std::vector<value_row> rows;
  for (const std::string& name : split(OBJEVAL_VALUE_TABLES, ':')) {
    const std::filesystem::path table(name);
    std::ifstream in(table);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
      if (line.empty() || line[0] == '#') continue;
      const auto fields = split(line, '\t');
      const std::string where = table.filename().string() + ":" + std::to_string(number);
      if (fields.size() < 3) {
        ADD_FAILURE() << where << ": a row needs model, point and expected value";
        continue;
      }
      std::size_t count = 0;
      rows.push_back({where, fields[0], expand_point(fields[1], count), fields[2]});
    }
  }
  return rows;
}

TEST(ValueTable, EveryRowInProcessAndThroughItsProgram) {
  const auto rows = load_rows();
  ASSERT_FALSE(rows.empty());
  for (const value_row& row : rows) {
    SCOPED_TRACE(row.where + " " + row.model);
    const models::model_entry* model = models::find_model(row.model);
    ASSERT_NE(model, nullptr) << "unknown model";
    std::size_t count = 0;
    expand_point(row.point, count);
    ASSERT_EQ(count, model->n) << "the point must hold exactly N numbers";

    EXPECT_EQ(value_in_process(*model, row.point), row.expected);

    const program_value run = value_through_program(row.model, row.point);
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.out, "");
    ASSERT_TRUE(run.value_written);
    EXPECT_EQ(run.text, row.expected);
  }
}

// The example points of the main job must fit their models.
TEST(ValueTable, EveryModelHasAnExamplePointOfNNumbers) {
  for (const models::model_entry& model : models::registry()) {
    SCOPED_TRACE(model.name);
    const std::string path = std::string(OBJEVAL_EXAMPLES_DIR) + "/" + model.name + ".txt";
    ASSERT_TRUE(exists(path));
    std::size_t count = 0;
    expand_point(read_file(path), count);
    EXPECT_EQ(count, model.n);
  }
}

}  // namespace
