#include "objeval.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>

#include "frame/value_text.h"
#include "models/registry.h"
#include "sha256.h"

#ifndef OBJEVAL_VERSION
#error "OBJEVAL_VERSION must be defined by the build"
#endif

namespace {

// The opaque handle is the address of the model's registry entry; it is only
// ever converted back, never used as an object of its own.
const objeval_model* handle(const models::model_entry& entry) {
  return reinterpret_cast<const objeval_model*>(&entry);
}

const models::model_entry* entry_of(const objeval_model* model) {
  return reinterpret_cast<const models::model_entry*>(model);
}


// Points laid out anywhere in memory: input i of point k lies at
// first + k * point_stride + i * input_stride (bytes).
struct strided_points {
  const char* first;
  std::ptrdiff_t point_stride;
  std::ptrdiff_t input_stride;
  const char* at(std::size_t k, std::size_t i) const {
    return first + static_cast<std::ptrdiff_t>(k) * point_stride + static_cast<std::ptrdiff_t>(i) * input_stride;
  }
};

// The model's input is a float; a double is rounded to the nearest float
// (ties to even), as the conversion of the point file would round its text.
template <class Number>
float input_at(const char* address) {
  Number number;
  std::memcpy(&number, address, sizeof number);
  return static_cast<float>(number);
}

template <class Number>
bool aligned(const void* address) {
  return reinterpret_cast<std::uintptr_t>(address) % alignof(Number) == 0;
}

// Asks for the next point's row while the model computes the current one,
// so that it is in the cache when its turn comes instead of being fetched
// after: a batch is a stream the model alone would leave the memory idle on.
void prefetch_row(const char* row, std::size_t bytes) {
  constexpr std::size_t cache_line = 64;
  for (std::size_t byte = 0; byte < bytes; byte += cache_line) __builtin_prefetch(row + byte);
}

// Points to evaluate together when inputs lie further apart than points (an
// array in column order): gathering a block input by input reads each cache
// line once for the whole block instead of once per point.
constexpr std::size_t column_block = 16;

template <class Number>
void evaluate_strided(const models::model_entry& model, const strided_points& batch, std::size_t count,
                      float* values) {
  const std::size_t n = model.n;
  const bool rows_in_place = batch.input_stride == sizeof(Number) && aligned<Number>(batch.first) &&
                             batch.point_stride % static_cast<std::ptrdiff_t>(alignof(Number)) == 0;
  if constexpr (std::is_same_v<Number, float>) {
    // Aligned rows of floats are the model's own layout: no copy at all.
    if (rows_in_place) {
      for (std::size_t k = 0; k < count; ++k) {
        if (k + 1 < count) prefetch_row(batch.at(k + 1, 0), n * sizeof(float));
        values[k] = model.objective(reinterpret_cast<const float*>(batch.at(k, 0)));
      }
      return;
    }
  }
  if (rows_in_place || std::abs(batch.input_stride) <= std::abs(batch.point_stride)) {
    // Row by row into a point that stays in the cache; a row of aligned
    // doubles converts in a loop the compiler can vectorise.
    float point[models::max_inputs];
    for (std::size_t k = 0; k < count; ++k) {
      if (rows_in_place) {
        const Number* row = reinterpret_cast<const Number*>(batch.at(k, 0));
        for (std::size_t i = 0; i < n; ++i) point[i] = static_cast<float>(row[i]);
        if (k + 1 < count) prefetch_row(batch.at(k + 1, 0), n * sizeof(Number));
      } else {
        for (std::size_t i = 0; i < n; ++i) point[i] = input_at<Number>(batch.at(k, i));
      }
      values[k] = model.objective(point);
    }
    return;
  }
  // Rows a little longer than a page apart, so the block's rows do not all
  // fall into the same cache sets.
  float block[column_block][models::max_inputs + 16];
  for (std::size_t first = 0; first < count; first += column_block) {
    const std::size_t size = std::min(column_block, count - first);
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t k = 0; k < size; ++k) block[k][i] = input_at<Number>(batch.at(first + k, i));
    }
    for (std::size_t k = 0; k < size; ++k) values[first + k] = model.objective(block[k]);
  }
}

// Keeps a point in the box as NumPy's maximum with the lower limit, then
// minimum with the upper, would (the workbench's stores were first made so):
// a number not above the lower limit becomes the limit, so that -0 at a
// lower limit of +0 becomes +0, and likewise at the upper limit; a NaN stays.
void keep_in_box(float* point, const float* lower, const float* upper, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if (!(point[i] > lower[i]) && point[i] == point[i]) point[i] = lower[i];
    if (!(point[i] < upper[i]) && point[i] == point[i]) point[i] = upper[i];
  }
}

template <class Number>
void read_point(const strided_points& points, std::size_t k, std::size_t n, float* point) {
  for (std::size_t i = 0; i < n; ++i) point[i] = input_at<Number>(points.at(k, i));
}

// Records one evaluation of the point already in recording->point; true
// when it improves on every value before it (or is the first).
bool record_point(objeval_recording* recording, const models::model_entry& model) {
  const std::size_t n = model.n, index = recording->count;
  keep_in_box(recording->point, recording->lower, recording->upper, n);
  const float value = model.objective(recording->point);
  unsigned char digest[32];
  objeval_internal::sha256(reinterpret_cast<const unsigned char*>(recording->point), n * sizeof(float), digest);
  std::memcpy(recording->point_hashes + 16 * index, digest, 16);
  recording->values[index] = value;
  recording->count = index + 1;
  const bool improved = index == 0 || static_cast<double>(value) < recording->best;
  if (improved && value == value) recording->best = value;
  return improved;
}

bool recording_usable(const objeval_recording* recording) {
  return recording != nullptr && recording->model != nullptr && recording->lower != nullptr &&
         recording->upper != nullptr && recording->values != nullptr && recording->point_hashes != nullptr &&
         recording->point != nullptr;
}

}  // namespace

extern "C" {

objeval_status objeval_record(objeval_recording* recording, const void* point, objeval_number_type type,
                              ptrdiff_t input_stride, float* value, int* improved) {
  if (!recording_usable(recording) || point == nullptr || value == nullptr || improved == nullptr) {
    return OBJEVAL_NULL_POINTER;
  }
  if (type != OBJEVAL_FLOAT32 && type != OBJEVAL_FLOAT64) return OBJEVAL_INVALID_ARGUMENT;
  if (recording->count >= recording->limit) return OBJEVAL_BUDGET_SPENT;
  const models::model_entry& model = *entry_of(recording->model);
  const strided_points points{static_cast<const char*>(point), 0, input_stride};
  if (type == OBJEVAL_FLOAT32) {
    read_point<float>(points, 0, model.n, recording->point);
  } else {
    read_point<double>(points, 0, model.n, recording->point);
  }
  *improved = record_point(recording, model) ? 1 : 0;
  *value = recording->values[recording->count - 1];
  return OBJEVAL_OK;
}

objeval_status objeval_record_batch(objeval_recording* recording, const void* points, objeval_number_type type,
                                    size_t count, ptrdiff_t point_stride, ptrdiff_t input_stride, size_t* evaluated,
                                    size_t* improved, float* improved_points, size_t* improved_count) {
  if (!recording_usable(recording) || evaluated == nullptr || improved == nullptr || improved_points == nullptr ||
      improved_count == nullptr || (points == nullptr && count > 0)) {
    return OBJEVAL_NULL_POINTER;
  }
  if (type != OBJEVAL_FLOAT32 && type != OBJEVAL_FLOAT64) return OBJEVAL_INVALID_ARGUMENT;
  const models::model_entry& model = *entry_of(recording->model);
  const strided_points batch{static_cast<const char*>(points), point_stride, input_stride};
  const std::size_t room = recording->limit - std::min(recording->count, recording->limit);
  *evaluated = std::min(count, room);
  *improved_count = 0;
  for (std::size_t k = 0; k < *evaluated; ++k) {
    if (type == OBJEVAL_FLOAT32) {
      read_point<float>(batch, k, model.n, recording->point);
    } else {
      read_point<double>(batch, k, model.n, recording->point);
    }
    if (record_point(recording, model)) {
      improved[*improved_count] = k;
      std::memcpy(improved_points + *improved_count * model.n, recording->point, model.n * sizeof(float));
      ++*improved_count;
    }
  }
  return *evaluated < count ? OBJEVAL_BUDGET_SPENT : OBJEVAL_OK;
}

objeval_status objeval_keep_in_box(const void* point, objeval_number_type type, ptrdiff_t input_stride, size_t n,
                                   const float* lower, const float* upper, float* kept) {
  if (n == 0) return OBJEVAL_OK;
  if (point == nullptr || lower == nullptr || upper == nullptr || kept == nullptr) return OBJEVAL_NULL_POINTER;
  if (type != OBJEVAL_FLOAT32 && type != OBJEVAL_FLOAT64) return OBJEVAL_INVALID_ARGUMENT;
  const strided_points points{static_cast<const char*>(point), 0, input_stride};
  if (type == OBJEVAL_FLOAT32) {
    read_point<float>(points, 0, n, kept);
  } else {
    read_point<double>(points, 0, n, kept);
  }
  keep_in_box(kept, lower, upper, n);
  return OBJEVAL_OK;
}

size_t objeval_recording_layout(size_t* size, size_t* offsets, size_t room) {
  const size_t fields[] = {offsetof(objeval_recording, model),  offsetof(objeval_recording, lower),
                           offsetof(objeval_recording, upper),  offsetof(objeval_recording, limit),
                           offsetof(objeval_recording, values), offsetof(objeval_recording, point_hashes),
                           offsetof(objeval_recording, point),  offsetof(objeval_recording, count),
                           offsetof(objeval_recording, best)};
  constexpr size_t count = sizeof fields / sizeof fields[0];
  if (size != nullptr) *size = sizeof(objeval_recording);
  if (offsets != nullptr) std::memcpy(offsets, fields, std::min(room, count) * sizeof(size_t));
  return count;
}

void objeval_point_hash(const float* point, size_t n, unsigned char* hash) {
  unsigned char digest[32];
  objeval_internal::sha256(reinterpret_cast<const unsigned char*>(point), n * sizeof(float), digest);
  std::memcpy(hash, digest, 16);
}

const char* objeval_status_text(objeval_status status) {
  switch (status) {
    case OBJEVAL_OK:
      return "ok";
    case OBJEVAL_UNKNOWN_MODEL:
      return "unknown model";
    case OBJEVAL_NULL_POINTER:
      return "null pointer argument";
    case OBJEVAL_BUFFER_TOO_SMALL:
      return "text buffer too small";
    case OBJEVAL_INVALID_ARGUMENT:
      return "invalid argument";
    case OBJEVAL_BUDGET_SPENT:
      return "the recording's limit of evaluations is reached";
  }
  return "unknown status";
}

const char* objeval_version(void) { return OBJEVAL_VERSION; }

size_t objeval_model_count(void) { return models::registry().size(); }

const objeval_model* objeval_model_at(size_t index) {
  const auto all = models::registry();
  return index < all.size() ? handle(all[index]) : nullptr;
}

objeval_status objeval_find_model(const char* name, const objeval_model** model) {
  if (model == nullptr) return OBJEVAL_NULL_POINTER;
  *model = nullptr;
  if (name == nullptr) return OBJEVAL_NULL_POINTER;
  const models::model_entry* entry = models::find_model(name);
  if (entry == nullptr) return OBJEVAL_UNKNOWN_MODEL;
  *model = handle(*entry);
  return OBJEVAL_OK;
}

const char* objeval_model_name(const objeval_model* model) {
  return model == nullptr ? nullptr : entry_of(model)->name;
}

size_t objeval_model_inputs(const objeval_model* model) { return model == nullptr ? 0 : entry_of(model)->n; }

const char* objeval_model_family(const objeval_model* model) {
  return model == nullptr ? nullptr : entry_of(model)->family;
}

const char* objeval_model_summary(const objeval_model* model) {
  return model == nullptr ? nullptr : entry_of(model)->about->summary;
}

const char* objeval_model_kind(const objeval_model* model) {
  if (model == nullptr) return nullptr;
  return entry_of(model)->about->kind == models::input_kind::binary ? "binary" : "real";
}

objeval_status objeval_model_bounds(const objeval_model* model, float* lower, float* upper) {
  if (model == nullptr) return OBJEVAL_NULL_POINTER;
  const models::model_entry& entry = *entry_of(model);
  if (lower != nullptr) std::memcpy(lower, entry.about->lower, entry.n * sizeof(float));
  if (upper != nullptr) std::memcpy(upper, entry.about->upper, entry.n * sizeof(float));
  return OBJEVAL_OK;
}

const char* objeval_model_box_reason(const objeval_model* model) {
  return model == nullptr ? nullptr : entry_of(model)->about->box_reason;
}

objeval_status objeval_model_start(const objeval_model* model, float* start) {
  if (model == nullptr || start == nullptr) return OBJEVAL_NULL_POINTER;
  // The registry's tests make sure every start text holds N numbers.
  models::read_point_text(entry_of(model)->start, start, entry_of(model)->n);
  return OBJEVAL_OK;
}

objeval_minimum_status objeval_model_minimum(const objeval_model* model, float* value, float* point) {
  if (model == nullptr) return OBJEVAL_MINIMUM_UNKNOWN;
  const models::model_entry& entry = *entry_of(model);
  objeval_minimum_status status = OBJEVAL_MINIMUM_UNKNOWN;
  switch (entry.minimum.status) {
    case models::minimum_status::unknown:
      return OBJEVAL_MINIMUM_UNKNOWN;
    case models::minimum_status::exact:
      status = OBJEVAL_MINIMUM_EXACT;
      break;
    case models::minimum_status::best_known:
      status = OBJEVAL_MINIMUM_BEST_KNOWN;
      break;
    case models::minimum_status::certified:
      status = OBJEVAL_MINIMUM_CERTIFIED;
      break;
  }
  if (value != nullptr) *value = entry.minimum.value;
  if (point != nullptr) models::read_point_text(entry.minimum.point, point, entry.n);
  return status;
}

const char* objeval_model_minimum_source(const objeval_model* model) {
  if (model == nullptr || entry_of(model)->minimum.status == models::minimum_status::unknown) return nullptr;
  return entry_of(model)->minimum.source;
}

int objeval_model_minimum_at_vertices(const objeval_model* model) {
  if (model == nullptr) return 0;
  const models::known_minimum& minimum = entry_of(model)->minimum;
  return minimum.status == models::minimum_status::exact && minimum.at_vertices ? 1 : 0;
}

int objeval_model_minimum_bounds(const objeval_model* model, double* lower, double* upper, double* allowance) {
  if (model == nullptr || !entry_of(model)->minimum.bounded) return 0;
  const models::known_minimum& minimum = entry_of(model)->minimum;
  if (lower != nullptr) *lower = minimum.lower;
  if (upper != nullptr) {
    // Without a recorded upper bound the real value at the point bounds the
    // minimum, and it lies within the allowance of the model's value:
    // their sum, rounded up so that it stays a bound.
    *upper = std::isnan(minimum.upper)
                 ? std::nextafter(static_cast<double>(minimum.value) + minimum.allowance,
                                  std::numeric_limits<double>::infinity())
                 : minimum.upper;
  }
  if (allowance != nullptr) *allowance = minimum.allowance;
  return 1;
}

int objeval_model_minimum_floor(const objeval_model* model, float* floor) {
  if (model == nullptr) return 0;
  const models::known_minimum& minimum = entry_of(model)->minimum;
  float found = 0;
  if (minimum.status == models::minimum_status::exact && !minimum.at_vertices) {
    found = minimum.value;
  } else if (minimum.bounded) {
    // lower − allowance, taken down past the rounding of the subtraction,
    // then up to the first float at or above it.
    const double below = std::nextafter(minimum.lower - minimum.allowance, -std::numeric_limits<double>::infinity());
    found = static_cast<float>(below);
    if (static_cast<double>(found) < below) found = std::nextafter(found, std::numeric_limits<float>::infinity());
  } else {
    return 0;
  }
  if (floor != nullptr) *floor = found;
  return 1;
}

const char* objeval_model_minimum_run(const objeval_model* model) {
  return model == nullptr ? nullptr : entry_of(model)->minimum.run;
}

objeval_status objeval_evaluate(const objeval_model* model, const float* point, float* value) {
  if (model == nullptr || point == nullptr || value == nullptr) return OBJEVAL_NULL_POINTER;
  *value = entry_of(model)->objective(point);
  return OBJEVAL_OK;
}

objeval_status objeval_evaluate_batch(const objeval_model* model, const float* points, size_t count,
                                      float* values) {
  if (model == nullptr) return OBJEVAL_NULL_POINTER;
  const auto row = static_cast<ptrdiff_t>(entry_of(model)->n * sizeof(float));
  return objeval_evaluate_strided(model, points, OBJEVAL_FLOAT32, count, row, sizeof(float), values);
}

objeval_status objeval_evaluate_strided(const objeval_model* model, const void* points, objeval_number_type type,
                                        size_t count, ptrdiff_t point_stride, ptrdiff_t input_stride, float* values) {
  if (model == nullptr) return OBJEVAL_NULL_POINTER;
  if (type != OBJEVAL_FLOAT32 && type != OBJEVAL_FLOAT64) return OBJEVAL_INVALID_ARGUMENT;
  if (count == 0) return OBJEVAL_OK;
  if (points == nullptr || values == nullptr) return OBJEVAL_NULL_POINTER;
  const strided_points batch{static_cast<const char*>(points), point_stride, input_stride};
  if (type == OBJEVAL_FLOAT32) {
    evaluate_strided<float>(*entry_of(model), batch, count, values);
  } else {
    evaluate_strided<double>(*entry_of(model), batch, count, values);
  }
  return OBJEVAL_OK;
}

objeval_status objeval_value_text(float value, char* text, size_t size, size_t* length) {
  if (text == nullptr) return OBJEVAL_NULL_POINTER;
  char buffer[frame::value_text_size];
  const std::size_t used = frame::format_value(value, buffer);
  if (used + 1 > size) return OBJEVAL_BUFFER_TOO_SMALL;
  std::memcpy(text, buffer, used + 1);
  if (length != nullptr) *length = used;
  return OBJEVAL_OK;
}

}  // extern "C"
