// The same value on every machine. The C library picks its exp and powf by
// processor when a program starts, and its versions disagree in the last bit
// now and then; the models use crmath's instead. Here the exponential
// programs run twice on each point, once as started and once with the C
// library told to behave as on a processor without FMA and AVX2, and must
// write the same value file, the one the in-process library computes. And
// no program or library carries the C library's exp, powf or sqrt at all.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "models/registry.h"
#include "tests/support/files.h"
#include "tests/support/model_values.h"

#ifndef OBJEVAL_LIBRARY_FILE
#error "OBJEVAL_LIBRARY_FILE must name the shared library"
#endif

namespace {

using namespace testing_support;

const std::vector<std::string> without_fma = {"GLIBC_TUNABLES=glibc.cpu.hwcaps=-AVX2,-FMA"};

std::string value_file(const std::string& program, const std::string& point,
                       const std::vector<std::string>& environment) {
  temp_dir dir;
  write_file(dir.file("input.txt"), point);
  run_options options;
  options.environment = environment;
  const run_result run = run_program(program_path(program), dir.path(), {}, options);
  EXPECT_EQ(run.out, "");
  return exists(dir.file("output.txt")) ? read_file(dir.file("output.txt")) : "<no value file>";
}

std::string point_text(const std::vector<float>& x) {
  std::string text;
  for (const float v : x) {
    char number[32];
    std::snprintf(number, sizeof number, "%.9g ", static_cast<double>(v));  // reads back exactly
    text += number;
  }
  return text;
}

void expect_same_under_both_variants(const std::string& model, const std::vector<float>& x) {
  const std::string point = point_text(x);
  const std::string as_started = value_file(model, point, {});
  EXPECT_EQ(value_file(model, point, without_fma), as_started) << model << " at " << point;
  EXPECT_EQ(as_started, value_in_process(*models::find_model(model), point)) << model << " at " << point;
}

// Points where the two versions of the C library's exp gave mirrowen
// different value files (6371.520020 against 6371.520508 for the first); the
// eight 1e30 make their terms vanish.
TEST(ProcessorVariants, PointsWhereTheCLibraryDisagreed) {
  const float pairs[][2] = {{0.583705962f, 1.13254333f}, {0.76190716f, 1.03972745f}, {0.71047014f, 1.04016078f}};
  for (const auto& pair : pairs) {
    std::vector<float> x(10, 1e30f);
    x[0] = pair[0];
    x[1] = pair[1];
    expect_same_under_both_variants("mirrowen", x);
  }
}

TEST(ProcessorVariants, RandomPointsOfTheExponentialPrograms) {
  std::mt19937 random(15);
  std::uniform_real_distribution<float> input(-3.0f, 3.0f);
  for (const char* model : {"mirrowen", "vintreve", "caddoram"}) {
    for (int i = 0; i < 60; ++i) {
      std::vector<float> x(models::find_model(model)->n);
      for (float& v : x) v = input(random);
      expect_same_under_both_variants(model, x);
    }
  }
}

// The symbols a file defines or needs, read with nm.
std::set<std::string> symbols(const std::string& nm_arguments) {
  std::set<std::string> names;
  FILE* pipe = popen(("nm -P " + nm_arguments + " 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return names;
  char line[512];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    std::string name(line);
    name = name.substr(0, name.find(' '));
    names.insert(name.substr(0, name.find('@')));
  }
  pclose(pipe);
  return names;
}

TEST(ProcessorVariants, NoCLibraryMathsInProgramsOrLibrary) {
  const char* libm[] = {"exp", "__exp", "powf", "__powf", "pow", "sqrt", "__sqrt", "expf", "log", "logf"};
  for (const char* program : {"mirrowen", "vintreve", "caddoram", "quenmoss", "castemire", "ferrowind",
                              "glenmarrow"}) {
    const std::set<std::string> names = symbols(program_path(program));
    ASSERT_FALSE(names.empty()) << "nm read nothing from " << program;
    for (const char* name : libm) EXPECT_EQ(names.count(name), 0u) << program << " carries " << name;
  }
  const std::set<std::string> needed = symbols("-D --undefined-only " OBJEVAL_LIBRARY_FILE);
  ASSERT_FALSE(needed.empty());
  for (const char* name : libm) EXPECT_EQ(needed.count(name), 0u) << "the shared library needs " << name;
}

}  // namespace
