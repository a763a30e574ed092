// Drives tests/values/pass_through.tsv: how NaNs and infinities pass through
// every model. A row names inputs and the values injected there, the value
// of every other input, and the expected value text, where "nan" stands for
// a NaN of either sign (the table's header says more). Each row is checked
// in-process and through the model's own program, which must write the same
// text; and every model needs a row injecting a NaN and one injecting an
// infinity.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "models/registry.h"
#include "tests/support/model_values.h"

#ifndef OBJEVAL_PASS_THROUGH_TABLE
#error "OBJEVAL_PASS_THROUGH_TABLE must name the pass-through table"
#endif
#ifndef OBJEVAL_EVERY_FAMILY_BUILT
#error "OBJEVAL_EVERY_FAMILY_BUILT must say whether every model family is built (1) or not (0)"
#endif

namespace {

using namespace testing_support;

struct pass_through_row {
  std::string where;  // line number, for messages
  std::string model;
  std::string inputs;
  std::string injected;
  std::string others;
  std::string expected;
};

std::vector<pass_through_row> load_rows() {
  std::vector<pass_through_row> rows;
  std::ifstream in(OBJEVAL_PASS_THROUGH_TABLE);
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    if (line.empty() || line[0] == '#') continue;
    const auto fields = split(line, '\t');
    const std::string where = "pass_through.tsv:" + std::to_string(number);
    if (fields.size() < 5) {
      ADD_FAILURE() << where << ": a row needs model, inputs, injected, others and expected";
      continue;
    }
    rows.push_back({where, fields[0], fields[1], fields[2], fields[3], fields[4]});
  }
  return rows;
}

std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> out;
  for (const std::string& word : split(text, ' '))
    if (!word.empty()) out.push_back(word);
  return out;
}

// "x7" or "x157..x159" as 0-based indices below n; empty if malformed.
std::vector<std::size_t> indices_of(const std::string& item, std::size_t n) {
  const auto number = [n](const std::string& text) -> std::size_t {
    if (text.size() < 2 || text.size() > 8 || text[0] != 'x' ||
        text.find_first_not_of("0123456789", 1) != std::string::npos)
      return 0;
    const std::size_t k = std::stoul(text.substr(1));
    return k <= n ? k : 0;
  };
  const std::size_t dots = item.find("..");
  const std::size_t first = number(item.substr(0, dots));
  const std::size_t last = dots == std::string::npos ? first : number(item.substr(dots + 2));
  std::vector<std::size_t> out;
  if (first == 0 || last < first) return out;
  for (std::size_t k = first; k <= last; ++k) out.push_back(k - 1);
  return out;
}

// The point text of a row, or "" if its inputs or injected values are malformed.
std::string point_of(const pass_through_row& row, std::size_t n) {
  std::vector<std::size_t> inputs;
  for (const std::string& item : words(row.inputs)) {
    const auto run = indices_of(item, n);
    if (run.empty()) return "";
    inputs.insert(inputs.end(), run.begin(), run.end());
  }
  const auto injected = words(row.injected);
  if (inputs.empty() || (injected.size() != 1 && injected.size() != inputs.size())) return "";
  std::vector<std::string> tokens(n, row.others);
  for (std::size_t i = 0; i < inputs.size(); ++i) tokens[inputs[i]] = injected.size() == 1 ? injected[0] : injected[i];
  std::string text;
  for (const std::string& token : tokens) text += token + ' ';
  return text;
}

bool matches(const std::string& expected, const std::string& text) {
  if (expected == "nan") return text == "nan" || text == "-nan";
  return text == expected;
}

TEST(PassThrough, EveryRowInProcessAndThroughItsProgram) {
  const auto rows = load_rows();
  ASSERT_FALSE(rows.empty());
  for (const pass_through_row& row : rows) {
    SCOPED_TRACE(row.where + " " + row.model + " " + row.inputs + " = " + row.injected);
    const models::model_entry* model = models::find_model(row.model);
    if (model == nullptr) {
      EXPECT_FALSE(OBJEVAL_EVERY_FAMILY_BUILT) << "unknown model";
      continue;  // its family is not built
    }
    const std::string point = point_of(row, model->n);
    if (point.empty()) {
      ADD_FAILURE() << "inputs must name inputs x1..xN, with one injected value or one for each";
      continue;
    }

    const std::string in_process = value_in_process(*model, point);
    EXPECT_TRUE(matches(row.expected, in_process)) << "in-process: " << in_process << ", expected " << row.expected;

    const program_value run = value_through_program(row.model, point);
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(run.value_written);
    EXPECT_EQ(run.text, in_process) << "the program and the library disagree";
  }
}

TEST(PassThrough, EveryModelHasANaNAndAnInfinityRow) {
  std::map<std::string, std::set<std::string>> injected_by_model;
  for (const pass_through_row& row : load_rows())
    for (const std::string& value : words(row.injected)) injected_by_model[row.model].insert(value);
  for (const models::model_entry& model : models::registry()) {
    SCOPED_TRACE(model.name);
    const auto& injected = injected_by_model[model.name];
    EXPECT_TRUE(injected.contains("nan"));
    EXPECT_TRUE(injected.contains("inf") || injected.contains("-inf"));
  }
}

}  // namespace
