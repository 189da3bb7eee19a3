#include "sample-library/library.h"

#include <array>

namespace sample_library {

std::size_t Entry::field_index(std::string_view key) {
  static constexpr std::array<std::string_view, kEntryFieldCount> kKeys = {
      "id", "rel", "name", "folder", "bytes", "mtime", "rate", "channels", "bits", "frames", "secs", "peaks"};
  for (std::size_t i = 0; i < kKeys.size(); ++i) {
    if (kKeys[i] == key) return i;
  }
  return kUnknownField;
}

}  // namespace sample_library
