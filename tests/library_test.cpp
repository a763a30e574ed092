// The C interface's answers to misuse, and the C++ face over it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "objeval.h"
#include "objeval.hpp"

namespace {

TEST(Library, ListsAndFindsModels) {
  ASSERT_GT(objeval_model_count(), 0u);
  EXPECT_EQ(objeval_model_at(objeval_model_count()), nullptr);
  for (std::size_t i = 0; i < objeval_model_count(); ++i) {
    const objeval_model* listed = objeval_model_at(i);
    const objeval_model* found = nullptr;
    ASSERT_EQ(objeval_find_model(objeval_model_name(listed), &found), OBJEVAL_OK);
    EXPECT_EQ(found, listed);
    if (i > 0) {
      EXPECT_LT(std::strcmp(objeval_model_name(objeval_model_at(i - 1)), objeval_model_name(listed)), 0);
    }
  }
}

TEST(Library, ReportsMisuseInsteadOfCrashing) {
  const objeval_model* model = objeval_model_at(0);
  EXPECT_EQ(objeval_find_model("nosuchmodel", &model), OBJEVAL_UNKNOWN_MODEL);
  EXPECT_EQ(model, nullptr);
  EXPECT_EQ(objeval_find_model(nullptr, &model), OBJEVAL_NULL_POINTER);
  EXPECT_EQ(objeval_find_model("plovane", nullptr), OBJEVAL_NULL_POINTER);
  EXPECT_EQ(objeval_model_name(nullptr), nullptr);
  EXPECT_EQ(objeval_model_inputs(nullptr), 0u);

  ASSERT_EQ(objeval_find_model("plovane", &model), OBJEVAL_OK);
  float point[12] = {}, value = 0;
  EXPECT_EQ(objeval_evaluate(nullptr, point, &value), OBJEVAL_NULL_POINTER);
  EXPECT_EQ(objeval_evaluate(model, nullptr, &value), OBJEVAL_NULL_POINTER);
  EXPECT_EQ(objeval_evaluate(model, point, nullptr), OBJEVAL_NULL_POINTER);
  EXPECT_EQ(objeval_evaluate_batch(model, nullptr, 1, &value), OBJEVAL_NULL_POINTER);
  EXPECT_EQ(objeval_evaluate_batch(model, point, 1, nullptr), OBJEVAL_NULL_POINTER);
  EXPECT_EQ(objeval_evaluate_batch(nullptr, point, 1, &value), OBJEVAL_NULL_POINTER);
  EXPECT_EQ(objeval_evaluate_batch(model, nullptr, 0, nullptr), OBJEVAL_OK);

  char small[9];
  EXPECT_EQ(objeval_value_text(1.5f, small, 8, nullptr), OBJEVAL_BUFFER_TOO_SMALL);
  EXPECT_EQ(objeval_value_text(1.5f, small, sizeof small, nullptr), OBJEVAL_OK);  // "1.500000" and its zero
  EXPECT_STREQ(small, "1.500000");
  EXPECT_EQ(objeval_value_text(1.5f, nullptr, 64, nullptr), OBJEVAL_NULL_POINTER);
  EXPECT_STREQ(objeval_status_text(OBJEVAL_UNKNOWN_MODEL), "unknown model");
}

TEST(Library, BatchEqualsOneByOne) {
  const objeval_model* model = nullptr;
  ASSERT_EQ(objeval_find_model("plovane", &model), OBJEVAL_OK);
  std::vector<float> points(12 * 3);
  for (std::size_t i = 0; i < points.size(); ++i) points[i] = static_cast<float>(i) / 9.0f - 1.0f;
  float values[3] = {};
  ASSERT_EQ(objeval_evaluate_batch(model, points.data(), 3, values), OBJEVAL_OK);
  for (std::size_t k = 0; k < 3; ++k) {
    float one = 0;
    objeval_evaluate(model, points.data() + 12 * k, &one);
    EXPECT_EQ(std::memcmp(&one, &values[k], sizeof one), 0);
  }
}

TEST(Library, CppFaceChecksSizesAndNames) {
  const objeval::model plovane("plovane");
  EXPECT_EQ(plovane.inputs(), 12u);
  std::vector<float> point(12, 1.0f);
  EXPECT_EQ(objeval::value_text(plovane.evaluate(point)), "1.040133");
  EXPECT_THROW(plovane.evaluate(std::vector<float>(11)), std::invalid_argument);
  std::vector<float> values(2);
  EXPECT_THROW(plovane.evaluate(std::vector<float>(25), values), std::invalid_argument);
  EXPECT_THROW(objeval::model("nosuchmodel"), objeval::error);
}

}  // namespace
