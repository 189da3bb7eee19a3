#pragma once
// Tags: short normalised words the user sets on samples and kits, and the
// words a sample's path and facts give it without the user.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sample_library {

struct Entry;

inline constexpr std::size_t kMaxTagBytes = 32;

// A tag made from what the user typed, or none.
std::optional<std::string> normalize_tag(std::string_view text);

// The words of the entry's folder and name and its fact tags, sorted
// bytewise, each once.
std::vector<std::string> derived_tags(const Entry& entry);

}  // namespace sample_library
