#include "common/media_types.hpp"

#include <algorithm>

#include "common/text.hpp"

namespace quorvia {

const MediaType* media_type_for(std::string_view file_name) {
  auto slash = file_name.rfind('/');
  if (slash != std::string_view::npos) file_name.remove_prefix(slash + 1);
  auto dot = file_name.rfind('.');
  if (dot == std::string_view::npos) return nullptr;
  std::string_view ext = file_name.substr(dot);
  for (const auto& row : kMediaTypes)
    if (std::equal(ext.begin(), ext.end(), row.extension.begin(), row.extension.end(),
                   [](char a, char b) { return ascii_lower(a) == b; }))
      return &row;
  return nullptr;
}

}  // namespace quorvia
