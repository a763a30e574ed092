// The C interface's answers to misuse, and the C++ face over it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "objeval.h"
#include "objeval.hpp"
#include "sha256.h"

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

// Every layout of the same points gives the values of the plain float rows.
TEST(Library, StridedPointsInAnyLayout) {
  const objeval_model* model = nullptr;
  ASSERT_EQ(objeval_find_model("plovane", &model), OBJEVAL_OK);
  constexpr std::ptrdiff_t n = 12, count = 37;  // more than one column block
  std::vector<float> rows(n * count);
  for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<float>(i % 29) / 7.0f - 2.0f;
  std::vector<float> expected(count);
  ASSERT_EQ(objeval_evaluate_batch(model, rows.data(), count, expected.data()), OBJEVAL_OK);

  std::vector<double> doubles(rows.begin(), rows.end()), columns(n * count), reversed(n * count);
  for (std::size_t k = 0; k < count; ++k) {
    for (std::size_t i = 0; i < n; ++i) {
      columns[i * count + k] = rows[k * n + i];
      reversed[(count - 1 - k) * n + i] = rows[k * n + i];
    }
  }
  std::vector<char> unaligned(rows.size() * sizeof(float) + 1);
  std::memcpy(unaligned.data() + 1, rows.data(), rows.size() * sizeof(float));
  constexpr auto d = static_cast<std::ptrdiff_t>(sizeof(double));
  constexpr auto f = static_cast<std::ptrdiff_t>(sizeof(float));
  struct layout {
    const char* label;
    const void* first;
    objeval_number_type type;
    std::ptrdiff_t point_stride, input_stride;
  } layouts[] = {
      {"float rows", rows.data(), OBJEVAL_FLOAT32, n * f, f},
      {"unaligned float rows", unaligned.data() + 1, OBJEVAL_FLOAT32, n * f, f},
      {"double rows", doubles.data(), OBJEVAL_FLOAT64, n * d, d},
      {"double columns", columns.data(), OBJEVAL_FLOAT64, d, count * d},
      {"double rows, last first", &reversed[(count - 1) * n], OBJEVAL_FLOAT64, -n * d, d},
  };
  for (const layout& l : layouts) {
    std::vector<float> got(count);
    ASSERT_EQ(objeval_evaluate_strided(model, l.first, l.type, count, l.point_stride, l.input_stride, got.data()),
              OBJEVAL_OK);
    EXPECT_EQ(std::memcmp(got.data(), expected.data(), count * sizeof(float)), 0) << l.label;
  }
  float value = 0;
  // A C caller (or Python) can hand any int as the type.
  objeval_number_type unknown_type;
  const int raw_type = 2;
  std::memcpy(&unknown_type, &raw_type, sizeof unknown_type);
  EXPECT_EQ(objeval_evaluate_strided(model, rows.data(), unknown_type, 1, 0, f, &value),
            OBJEVAL_INVALID_ARGUMENT);
  EXPECT_EQ(objeval_evaluate_strided(model, nullptr, OBJEVAL_FLOAT64, 0, 0, d, nullptr), OBJEVAL_OK);
  EXPECT_EQ(objeval_evaluate_strided(model, nullptr, OBJEVAL_FLOAT64, 1, 0, d, &value), OBJEVAL_NULL_POINTER);
  EXPECT_EQ(objeval_evaluate_strided(nullptr, rows.data(), OBJEVAL_FLOAT32, 1, 0, f, &value), OBJEVAL_NULL_POINTER);
}

// A double that is not a float reaches the model as its nearest float.
TEST(Library, DoublesAreRoundedToTheNearestFloat) {
  const objeval_model* model = nullptr;
  ASSERT_EQ(objeval_find_model("plovane", &model), OBJEVAL_OK);
  double halfway[12];
  float rounded[12];
  for (std::size_t i = 0; i < 12; ++i) {
    halfway[i] = 1.0 + 0x1p-24;  // halfway between 1 and the next float: ties to even, 1
    rounded[i] = 1.0f;
  }
  float a = 0, b = 0;
  ASSERT_EQ(objeval_evaluate_strided(model, halfway, OBJEVAL_FLOAT64, 1, 0, sizeof(double), &a), OBJEVAL_OK);
  ASSERT_EQ(objeval_evaluate(model, rounded, &b), OBJEVAL_OK);
  EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
}

TEST(Library, ModelsDescribeThemselves) {
  const objeval_model* model = nullptr;
  ASSERT_EQ(objeval_find_model("zelvoss", &model), OBJEVAL_OK);
  EXPECT_STREQ(objeval_model_family(model), "correlation");
  EXPECT_STREQ(objeval_model_kind(model), "binary");
  EXPECT_NE(objeval_model_summary(model), nullptr);
  EXPECT_NE(objeval_model_box_reason(model), nullptr);
  std::vector<float> lower(20), upper(20), start(20), point(20, -1.0f);
  ASSERT_EQ(objeval_model_bounds(model, lower.data(), upper.data()), OBJEVAL_OK);
  EXPECT_EQ(lower, std::vector<float>(20, 0.0f));
  EXPECT_EQ(upper, std::vector<float>(20, 1.0f));
  ASSERT_EQ(objeval_model_start(model, start.data()), OBJEVAL_OK);
  EXPECT_EQ(start, std::vector<float>(20, 0.5f));
  float value = 0;
  ASSERT_EQ(objeval_model_minimum(model, &value, point.data()), OBJEVAL_MINIMUM_EXACT);
  EXPECT_EQ(value, -72.0f);
  float at_point = 0;
  objeval_evaluate(model, point.data(), &at_point);
  EXPECT_EQ(at_point, value);
  EXPECT_NE(objeval_model_minimum_source(model), nullptr);
  EXPECT_EQ(objeval_model_minimum_at_vertices(model), 1) << "a binary model's minimum holds at the vertices";
  // What holds over the whole box: the real minimum is the vertex value,
  // and rounding keeps every point within the allowance of its real value.
  double real_lower = 7, real_upper = 7, allowance = 7;
  ASSERT_EQ(objeval_model_minimum_bounds(model, &real_lower, &real_upper, &allowance), 1);
  EXPECT_EQ(real_lower, -72.0);
  EXPECT_EQ(real_upper, -72.0);
  EXPECT_GT(allowance, 0.0);
  EXPECT_LT(allowance, 1e-3);
  float floor = 7;
  ASSERT_EQ(objeval_model_minimum_floor(model, &floor), 1);
  EXPECT_LT(floor, value) << "points between the vertices can go below the vertex minimum";
  EXPECT_GE(static_cast<double>(floor), real_lower - allowance);
  EXPECT_LT(static_cast<double>(std::nextafter(floor, -INFINITY)), real_lower - allowance)
      << "the first float at or above lower - allowance";
  EXPECT_EQ(objeval_model_minimum_run(model), nullptr);

  // A certified minimum: the real one is known exactly, the rounding bounded.
  ASSERT_EQ(objeval_find_model("korrin", &model), OBJEVAL_OK);
  ASSERT_EQ(objeval_model_minimum(model, &value, nullptr), OBJEVAL_MINIMUM_CERTIFIED);
  ASSERT_EQ(objeval_model_minimum_bounds(model, &real_lower, &real_upper, &allowance), 1);
  EXPECT_EQ(real_lower, real_upper);
  EXPECT_EQ(real_lower, static_cast<double>(value));
  EXPECT_GT(allowance, 0.0);
  EXPECT_EQ(objeval_model_minimum_bounds(model, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(objeval_model_minimum_at_vertices(model), 0);
  EXPECT_EQ(objeval_model_minimum_floor(model, nullptr), 1);

  // An exact minimum over the whole box is its own floor; a model without
  // bounds has none but that.
  ASSERT_EQ(objeval_find_model("dravmoor", &model), OBJEVAL_OK);
  ASSERT_EQ(objeval_model_minimum(model, &value, nullptr), OBJEVAL_MINIMUM_EXACT);
  EXPECT_EQ(objeval_model_minimum_bounds(model, &real_lower, &real_upper, &allowance), 0);
  ASSERT_EQ(objeval_model_minimum_floor(model, &floor), 1);
  EXPECT_EQ(floor, value);

  EXPECT_EQ(objeval_model_family(nullptr), nullptr);
  EXPECT_EQ(objeval_model_kind(nullptr), nullptr);
  EXPECT_EQ(objeval_model_bounds(nullptr, lower.data(), nullptr), OBJEVAL_NULL_POINTER);
  EXPECT_EQ(objeval_model_start(model, nullptr), OBJEVAL_NULL_POINTER);
  EXPECT_EQ(objeval_model_minimum(nullptr, &value, nullptr), OBJEVAL_MINIMUM_UNKNOWN);
  EXPECT_EQ(objeval_model_minimum_source(nullptr), nullptr);
  EXPECT_EQ(objeval_model_minimum_at_vertices(nullptr), 0);
  EXPECT_EQ(objeval_model_minimum_bounds(nullptr, &real_lower, &real_upper, &allowance), 0);
  floor = 7;
  EXPECT_EQ(objeval_model_minimum_floor(nullptr, &floor), 0);
  EXPECT_EQ(floor, 7.0f) << "left alone";
  EXPECT_EQ(objeval_model_minimum_run(nullptr), nullptr);

  const objeval::model wendlock("wendlock");
  EXPECT_EQ(wendlock.kind(), "real");
  EXPECT_EQ(wendlock.upper()[0], static_cast<float>(464.504)) << "twice the first target";
  const auto minimum = objeval::model("plovane").minimum();
  ASSERT_TRUE(minimum.has_value());
  EXPECT_EQ(objeval::value_text(minimum->value), "-0.080721");
  // Exact over the whole box (its one rounding to single precision is
  // monotone), with the real minimum and the rounding beside it.
  EXPECT_FALSE(minimum->at_vertices);
  ASSERT_TRUE(minimum->bounds.has_value());
  EXPECT_LE(minimum->bounds->lower, minimum->bounds->upper);
  ASSERT_TRUE(minimum->floor.has_value());
  EXPECT_EQ(*minimum->floor, minimum->value);
  const auto korlume = objeval::model("korlume").minimum();
  ASSERT_TRUE(korlume.has_value() && korlume->floor.has_value());
  EXPECT_TRUE(korlume->at_vertices);
  EXPECT_LT(*korlume->floor, korlume->value);
  const auto quenral = objeval::model("quenral").minimum();
  ASSERT_TRUE(quenral.has_value());
  EXPECT_EQ(quenral->status, OBJEVAL_MINIMUM_CERTIFIED);
  ASSERT_TRUE(quenral->bounds.has_value());
  EXPECT_LT(quenral->bounds->lower, quenral->bounds->upper);
  EXPECT_LE(std::fabs(quenral->value - quenral->bounds->upper), quenral->bounds->allowance);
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

// The hash of every recorded point: the published test vectors of FIPS
// 180-4's examples, and the processor's SHA instructions (where it has
// them) against the portable path at every length around the padding's
// boundaries and beyond a block.
TEST(Recording, PointHashIsSha256OnEveryPath) {
  const struct {
    const char* message;
    const char* digest;
  } vectors[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
  };
  const auto hex = [](const unsigned char* digest) {
    std::string text;
    for (int i = 0; i < 32; ++i) {
      char pair[3];
      std::snprintf(pair, sizeof pair, "%02x", digest[i]);
      text += pair;
    }
    return text;
  };
  for (const auto& v : vectors) {
    unsigned char digest[32], portable[32];
    const auto* data = reinterpret_cast<const unsigned char*>(v.message);
    objeval_internal::sha256(data, std::strlen(v.message), digest);
    objeval_internal::sha256_portable(data, std::strlen(v.message), portable);
    EXPECT_EQ(hex(digest), v.digest) << v.message;
    EXPECT_EQ(hex(portable), v.digest) << v.message;
  }
  std::vector<unsigned char> data(300);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 131 + 7);
  for (std::size_t length = 0; length <= data.size(); ++length) {
    unsigned char digest[32], portable[32];
    objeval_internal::sha256(data.data(), length, digest);
    objeval_internal::sha256_portable(data.data(), length, portable);
    ASSERT_EQ(hex(digest), hex(portable)) << length << " bytes";
  }
  std::printf("SHA-256 on the processor's instructions: %s\n",
              objeval_internal::sha256_uses_instructions() ? "yes" : "no (the portable path alone)");
}

// A recording holds its limit, rounds and keeps points in the box, hashes
// them as evaluated, and marks improvements (a NaN never is one); one batch
// records what as many single calls record.
TEST(Recording, BatchesRecordAsSingleEvaluations) {
  const objeval_model* model = nullptr;
  ASSERT_EQ(objeval_find_model("plovane", &model), OBJEVAL_OK);
  const std::vector<float> lower(12, 0.25f), upper(12, 0.75f);
  const std::vector<double> points = [] {
    std::vector<double> all;
    for (int k = 0; k < 6; ++k) {
      for (int i = 0; i < 12; ++i) all.push_back(k == 3 ? std::nan("") : 0.1 * (k + i % 5) - 0.05);
    }
    return all;
  }();
  struct run {
    std::vector<float> values = std::vector<float>(5), point = std::vector<float>(12);
    std::vector<unsigned char> hashes = std::vector<unsigned char>(16 * 5);
    objeval_recording recording{};
  };
  const auto start = [&](run& r) {
    r.recording = {model, lower.data(), upper.data(), 5, r.values.data(), r.hashes.data(), r.point.data(), 0,
                   INFINITY};
  };
  run single, batch;
  start(single);
  start(batch);
  std::vector<std::size_t> improved_one_by_one;
  for (std::size_t k = 0; k < 6; ++k) {
    float value = 0;
    int improved = 0;
    const objeval_status status = objeval_record(&single.recording, points.data() + 12 * k, OBJEVAL_FLOAT64,
                                                 sizeof(double), &value, &improved);
    if (k == 5) {
      EXPECT_EQ(status, OBJEVAL_BUDGET_SPENT);
      continue;
    }
    ASSERT_EQ(status, OBJEVAL_OK);
    float kept[12];
    for (int i = 0; i < 12; ++i) kept[i] = std::clamp(static_cast<float>(points[12 * k + i]), 0.25f, 0.75f);
    if (k == 3) std::fill(kept, kept + 12, std::nanf(""));
    float expected = 0;
    objeval_evaluate(model, kept, &expected);
    EXPECT_EQ(std::memcmp(&value, &expected, 4), 0) << k;
    unsigned char hash[16];
    objeval_point_hash(kept, 12, hash);
    EXPECT_EQ(std::memcmp(single.hashes.data() + 16 * k, hash, 16), 0) << k;
    if (improved) improved_one_by_one.push_back(k);
  }
  EXPECT_EQ(single.recording.count, 5u);
  std::size_t evaluated = 0, improved[6], improved_count = 0;
  float improved_points[6 * 12];
  EXPECT_EQ(objeval_record_batch(&batch.recording, points.data(), OBJEVAL_FLOAT64, 6, 12 * sizeof(double),
                                 sizeof(double), &evaluated, improved, improved_points, &improved_count),
            OBJEVAL_BUDGET_SPENT);
  EXPECT_EQ(evaluated, 5u);
  EXPECT_EQ(std::vector<std::size_t>(improved, improved + improved_count), improved_one_by_one);
  EXPECT_EQ(std::find(improved_one_by_one.begin(), improved_one_by_one.end(), 3u), improved_one_by_one.end())
      << "a NaN is no improvement";
  EXPECT_EQ(single.hashes, batch.hashes);
  EXPECT_EQ(std::memcmp(single.values.data(), batch.values.data(), 5 * sizeof(float)), 0);
}

// objeval_keep_in_box gives the point a recording evaluates: rounded once,
// a signed zero at a limit of the other sign taken to the limit, a NaN kept.
TEST(Recording, KeepsInTheBoxAsItRecords) {
  const objeval_model* model = nullptr;
  ASSERT_EQ(objeval_find_model("plovane", &model), OBJEVAL_OK);
  std::vector<float> lower(12, 0.0f), upper(12, 0.75f);
  upper[5] = -0.0f;
  lower[5] = -1.0f;
  const double point[12] = {-0.0, 0.1, 0.75000001, 2.0, -3.0, 0.0, std::nan(""), 0.3, 1e-300, 0.5, 0.7499999999, -1e-50};
  float kept[12];
  ASSERT_EQ(objeval_keep_in_box(point, OBJEVAL_FLOAT64, sizeof(double), 12, lower.data(), upper.data(), kept),
            OBJEVAL_OK);
  EXPECT_FALSE(std::signbit(kept[0])) << "-0 at a lower limit of +0 becomes +0";
  EXPECT_TRUE(std::signbit(kept[5])) << "+0 at an upper limit of -0 becomes -0";
  EXPECT_TRUE(std::isnan(kept[6]));
  EXPECT_EQ(kept[1], 0.1f);
  EXPECT_EQ(kept[3], 0.75f);
  EXPECT_EQ(kept[4], 0.0f);
  EXPECT_EQ(kept[10], 0.75f) << "rounded to the float first, which is the limit";

  std::vector<float> values(1), evaluated(12);
  std::vector<unsigned char> hashes(16);
  objeval_recording recording{model, lower.data(), upper.data(), 1, values.data(), hashes.data(), evaluated.data(),
                              0, INFINITY};
  float value = 0;
  int improved = 0;
  ASSERT_EQ(objeval_record(&recording, point, OBJEVAL_FLOAT64, sizeof(double), &value, &improved), OBJEVAL_OK);
  EXPECT_EQ(std::memcmp(evaluated.data(), kept, sizeof kept), 0);

  EXPECT_EQ(objeval_keep_in_box(point, OBJEVAL_FLOAT64, sizeof(double), 12, nullptr, upper.data(), kept),
            OBJEVAL_NULL_POINTER);
  objeval_number_type unknown_type;
  const int raw_type = 2;
  std::memcpy(&unknown_type, &raw_type, sizeof unknown_type);
  EXPECT_EQ(objeval_keep_in_box(point, unknown_type, sizeof(double), 12, lower.data(), upper.data(), kept),
            OBJEVAL_INVALID_ARGUMENT);
}
