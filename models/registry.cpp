#include "models/registry.h"

namespace models {

const model_entry* find_model(std::string_view name) {
  for (const model_entry& entry : registry()) {
    if (name == entry.name) return &entry;
  }
  return nullptr;
}

}  // namespace models
