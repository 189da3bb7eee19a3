/*
 * Compares and prints the names and page numbers found in design documents. Loose matching reduces
 * both sides to slugs through slugify and then tests for a prefix or a substring; exact matching
 * compares the bytes. Trimming and word splitting both rely on white_space_length, which
 * recognises white space in UTF-8 bytes. Functions that return a string_view point into their
 * argument's storage, so that storage must outlive the result.
 */
#include "engine/src/documents/name_helpers.h"

#include <algorithm>
#include <array>
#include <string>


namespace engine {

namespace {

bool is_ascii_upper(char c) { return c >= 'A' && c <= 'Z'; }

// Reading past the end gives 0, which is part of no white-space sequence, so callers can look
// ahead without bounds checks. The unsigned cast matters where char is signed: 0xC2 would
// otherwise compare as a negative number.
std::uint8_t byte_at(std::string_view text, std::size_t at) {
  return at < text.size() ? static_cast<std::uint8_t>(text[at]) : 0;
}

}  // namespace

// ---- texts ----------------------------------------------------------------

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (is_ascii_upper(c)) c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

void slugify(std::string_view text, std::string& out) {
  for (const char c : text) {
    if (const char kept = slug_char(c); kept != 0) out.push_back(kept);
  }
}

std::string slugify(std::string_view text) {
  std::string out;
  // A slug has at most one character per input byte, so this one reservation is enough.
  out.reserve(text.size());
  slugify(text, out);
  return out;
}

std::size_t white_space_length(std::string_view text, std::size_t at) {
  const std::uint8_t b0 = byte_at(text, at);
  if (b0 == 0x20 || (b0 >= 0x09 && b0 <= 0x0D)) return 1;
  const std::uint8_t b1 = byte_at(text, at + 1);
  if (b0 == 0xC2) return (b1 == 0x85 || b1 == 0xA0) ? 2 : 0;  // U+0085, U+00A0
  const std::uint8_t b2 = byte_at(text, at + 2);
  if (b0 == 0xE1) return (b1 == 0x9A && b2 == 0x80) ? 3 : 0;  // U+1680
  if (b0 == 0xE3) return (b1 == 0x80 && b2 == 0x80) ? 3 : 0;  // U+3000
  if (b0 != 0xE2) return 0;
  if (b1 == 0x80) {
    // U+2000 to U+200A, U+2028, U+2029, U+202F
    if ((b2 >= 0x80 && b2 <= 0x8A) || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF) return 3;
    return 0;
  }
  return (b1 == 0x81 && b2 == 0x9F) ? 3 : 0;  // U+205F
}

std::string_view trim_white_space(std::string_view text) {
  while (!text.empty()) {
    const std::size_t n = white_space_length(text, 0);
    if (n == 0) break;
    text.remove_prefix(n);
  }
  // From the back: find the last position where no white space runs to the
  // end. Characters are at most three bytes here.
  bool trimmed = true;
  // Each pass strips one character, then starts again. For "a", U+3000 and a space, the first pass
  // removes one byte and the second three. The length must equal n exactly, so that the character
  // ends at the end of the text; the final 0xA0 byte of "à" (C3 A0) is therefore kept.
  while (trimmed && !text.empty()) {
    trimmed = false;
    for (std::size_t n = 1; n <= 3 && n <= text.size(); ++n) {
      if (white_space_length(text, text.size() - n) == n) {
        text.remove_suffix(n);
        trimmed = true;
        break;
      }
    }
  }
  return text;
}

std::string page_list_text(std::span<const std::uint32_t> pages) {
  std::string out;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    if (i > 0) out += ", ";
    out += std::to_string(pages[i]);
  }
  return out;
}

std::string format_pages(std::span<const std::uint32_t> pages) {
  return (pages.size() == 1 ? "page " : "pages ") + page_list_text(pages);
}

// ---- name lists -----------------------------------------------------------

bool name_in_list(std::span<const std::string> names, std::string_view name) {
  return std::ranges::any_of(names, [&](const std::string& entry) { return entry == name; });
}

bool names_contain_slug(std::span<const std::string> names, std::string_view key) {
  // Key "Power" matches the name "POWER-supply", since "powersupply" starts with "power"; "Main
  // power" does not match.
  const std::string key_slug = slugify(key);
  return std::ranges::any_of(
      names, [&](const std::string& name) { return slugify(name).starts_with(key_slug); });
}

bool stage_name_matches(std::span<const std::string_view> words, std::string_view name) {
  const std::string name_slug = slugify(name);
  return std::ranges::any_of(words, [&](std::string_view word) {
    // Unlike the prefix test above, the word may sit anywhere: "mixer" matches "Stage 2: Mixer",
    // whose slug is "stage2mixer".
    return name_slug.find(slugify(word)) != std::string::npos;
  });
}

std::vector<std::string> slug_words(std::string_view text) {
  std::vector<std::string> slugs;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t space = white_space_length(text, at);
    if (space > 0) {
      at += space;
      continue;
    }
    // No white space starts at this position, so the scan below moves at least one byte and the
    // outer loop always advances.
    std::size_t end = at;
    while (end < text.size() && white_space_length(text, end) == 0) ++end;
    std::string slug = slugify(text.substr(at, end - at));
    // "Op-Amp / U3" gives "opamp" and "u3"; the lone slash has an empty slug.
    if (!slug.empty()) slugs.push_back(std::move(slug));
    at = end;
  }
  return slugs;
}

std::optional<std::string_view> find_named_entry(std::span<const NamedEntry> entries,
                                                 std::string_view name) {
  for (const NamedEntry& entry : entries) {
    if (entry.name == name) return std::string_view(entry.value);
  }
  return std::nullopt;
}

// ---- components ----------------------------------------------------------

std::string_view component_display_text(const IrComponent& component) {
  // Both branches are made views of the component's own strings, so no temporary string is created
  // for the result to point into.
  return component.label.empty() ? std::string_view(component.id) : std::string_view(component.label);
}

}  // namespace engine
