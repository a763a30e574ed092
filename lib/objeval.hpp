// C++ face of the in-process models: spans in, exceptions for misuse.
#pragma once

#include <cstddef>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "objeval.h"

namespace objeval {

class error : public std::runtime_error {
 public:
  explicit error(objeval_status status, const std::string& what)
      : std::runtime_error(what + ": " + objeval_status_text(status)), status_(status) {}
  objeval_status status() const { return status_; }

 private:
  objeval_status status_;
};

// A model of the suite, cheap to copy.
class model {
 public:
  explicit model(std::string_view name) {
    const std::string key(name);
    const objeval_status status = objeval_find_model(key.c_str(), &model_);
    if (status != OBJEVAL_OK) throw error(status, "model '" + key + "'");
  }

  std::string_view name() const { return objeval_model_name(model_); }
  std::size_t inputs() const { return objeval_model_inputs(model_); }

  float evaluate(std::span<const float> point) const {
    check_size(point.size(), inputs(), "a point");
    float value = 0;
    objeval_evaluate(model_, point.data(), &value);
    return value;
  }

  // points holds values.size() points, one after another.
  void evaluate(std::span<const float> points, std::span<float> values) const {
    check_size(points.size(), values.size() * inputs(), "the points of a batch");
    objeval_evaluate_batch(model_, points.data(), values.size(), values.data());
  }

 private:
  void check_size(std::size_t got, std::size_t want, const char* what) const {
    if (got != want) {
      throw std::invalid_argument(std::string(what) + " of " + std::string(name()) + " needs " +
                                  std::to_string(want) + " numbers, got " + std::to_string(got));
    }
  }
  const objeval_model* model_ = nullptr;
};

// The value's text exactly as the model's program writes it.
inline std::string value_text(float value) {
  char text[OBJEVAL_VALUE_TEXT_SIZE];
  std::size_t length = 0;
  objeval_value_text(value, text, sizeof text, &length);
  return std::string(text, length);
}

}  // namespace objeval
