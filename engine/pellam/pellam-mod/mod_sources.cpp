#include "engine/pellam/pellam-mod/mod_sources.h"

#include "engine/pellam/pellam-params/mod_source_rows.h"

namespace pellam {

std::optional<std::uint8_t> mod_source_of_key(std::string_view key) {
  for (std::size_t n = 0; n < kModSourceKeys.size(); ++n) {
    if (kModSourceKeys[n] == key) return static_cast<std::uint8_t>(n);
  }
  return std::nullopt;
}

std::string_view mod_source_display_name(std::uint8_t source) {
  const auto labels = combiner_input_labels();
  return source < kModSourceCount ? labels[std::size_t{source} + 1] : std::string_view{};
}

}  // namespace pellam
