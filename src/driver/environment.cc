// SPDX-License-Identifier: MIT
#include "driver/environment.h"

#include "numeric/vector_path.h"

std::optional<std::string> choose_vector_path(const char* value) {
  if (value == nullptr || *value == '\0') return std::nullopt;
  if (const std::optional<VectorPath> path = supported_vector_path_named(value)) {
    force_vector_path(*path);
    return std::nullopt;
  }
  const auto paths = supported_vector_paths();
  std::string names;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (i > 0) names += i + 1 == paths.size() ? " or " : ", ";
    names += vector_path_name(paths[i]);
  }
  return std::string(VECTOR_PATH_VARIABLE) + "=" + value + ": not supported here; use " + names;
}
