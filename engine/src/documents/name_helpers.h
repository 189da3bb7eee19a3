#pragma once
// Matching the names the design documents carry: loosely in slug form (ASCII
// letters lowered and digits, nothing else) or exactly, byte for byte. Also
// the page references the notes print and the text a component shows.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/src/documents/ir.h"

namespace engine {

// ---- texts ----------------------------------------------------------------

std::string ascii_lower(std::string_view text);
// ASCII letters (lowered) and digits; every other byte, non-ASCII included,
// is dropped. May be empty.
std::string slugify(std::string_view text);
// Appends the slug of `text` to `out`: ASCII digits kept, ASCII letters
// lowered, every other character (non-ASCII included) dropped.
void slugify(std::string_view text, std::string& out);

// The slug character of `c`, or 0 when the slug drops it. In the header: a
// design's build slugs every stated figure against every table row, and a
// call per character was a good part of that.
constexpr char slug_char(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return c;
  if (c >= 'A' && c <= 'Z') return static_cast<char>(c - 'A' + 'a');
  return 0;
}

// Bytes of the Unicode white-space character that starts at `at`, 0 when
// none starts there. The text is UTF-8.
std::size_t white_space_length(std::string_view text, std::size_t at);
// The text without Unicode white space at either end.
std::string_view trim_white_space(std::string_view text);

// "2, 9"
std::string page_list_text(std::span<const std::uint32_t> pages);
// "page 6" for one page, "pages 2, 9" otherwise ("pages " for none).
std::string format_pages(std::span<const std::uint32_t> pages);

// ---- name lists -----------------------------------------------------------

// Exact comparison: no case folding, no trimming.
bool name_in_list(std::span<const std::string> names, std::string_view name);

// The test as a function object, for builders that take one; `names` must
// outlive it.
inline auto name_in_list_test(std::span<const std::string> names) {
  return [names](std::string_view name) { return name_in_list(names, name); };
}

// Some name's slug begins with the key's slug (an empty key slug matches any
// name; an empty list matches nothing).
bool names_contain_slug(std::span<const std::string> names, std::string_view key);

// The name's slug contains the slug of some word; a word whose slug is empty
// matches every name.
bool stage_name_matches(std::span<const std::string_view> words, std::string_view name);

// The slugs of the white-space separated pieces, empty slugs dropped.
std::vector<std::string> slug_words(std::string_view text);

// A name with a value text, as a wire description keeps its optional names.
struct NamedEntry {
  std::string name;
  std::string value;
};
// The value of the first entry named exactly `name`.
std::optional<std::string_view> find_named_entry(std::span<const NamedEntry> entries,
                                                 std::string_view name);

// ---- components ----------------------------------------------------------

// The label, or the id when the label is empty.
std::string_view component_display_text(const IrComponent& component);


}  // namespace engine
