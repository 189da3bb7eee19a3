#pragma once
// Tags: short normalised words the user sets on samples and kits, and the
// words a sample's path and facts give it without the user.

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace sample_library {

struct Entry;
class Library;

inline constexpr std::size_t kMaxTagBytes = 32;

// A tag made from what the user typed, or none.
std::optional<std::string> normalize_tag(std::string_view text);

// The words of the entry's folder and name and its fact tags, sorted
// bytewise, each once.
std::vector<std::string> derived_tags(const Entry& entry);

// The effective tags of a sample: the user's own (`own`, none when it has
// none) joined with the derived tags of `entry`, the first entry of the
// index with its id (none when the index does not hold it); sorted
// bytewise, each once. `Library::tags_of` looks the two up by id; a walk
// over the whole index, which holds the entry already, comes through
// `effective_tags_at`.
std::vector<std::string> effective_tags(const std::set<std::string>* own, const Entry* entry);

// For each entry of the index, in index order, the first entry with the
// same id (itself, unless an earlier entry has its id): where a walk over
// the index finds the derived half of each entry's effective tags.
std::vector<const Entry*> first_entries_by_id(const std::vector<Entry>& entries);

// The effective tags of the entry at `index`, given `first_entries_by_id`
// of the library's entries.
std::vector<std::string> effective_tags_at(const Library& library, const std::vector<const Entry*>& first,
                                           std::size_t index);

}  // namespace sample_library
