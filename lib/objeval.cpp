#include "objeval.h"

#include <cstring>

#include "frame/value_text.h"
#include "models/registry.h"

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

}  // namespace

extern "C" {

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

objeval_status objeval_evaluate(const objeval_model* model, const float* point, float* value) {
  if (model == nullptr || point == nullptr || value == nullptr) return OBJEVAL_NULL_POINTER;
  *value = entry_of(model)->objective(point);
  return OBJEVAL_OK;
}

objeval_status objeval_evaluate_batch(const objeval_model* model, const float* points, size_t count,
                                      float* values) {
  if (model == nullptr) return OBJEVAL_NULL_POINTER;
  if (count == 0) return OBJEVAL_OK;
  if (points == nullptr || values == nullptr) return OBJEVAL_NULL_POINTER;
  const auto objective = entry_of(model)->objective;
  const std::size_t n = entry_of(model)->n;
  for (std::size_t i = 0; i < count; ++i) values[i] = objective(points + i * n);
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
