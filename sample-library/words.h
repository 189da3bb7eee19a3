#pragma once
// The characters that make words in the library's texts. Tags, derived
// words and the search all read user-typed names and file names, so the
// classes are Unicode's, with ASCII spelled out as well.

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

#include "common/text.h"
#include "common/unicode.h"

namespace sample_library {

inline bool is_ascii_letter(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }
inline bool is_ascii_digit(char32_t c) { return c >= U'0' && c <= U'9'; }

// Letters: what the derived words are made of.
inline bool is_word_letter(char32_t c) { return is_ascii_letter(c) || common::is_alphabetic(c); }

// Letters and digits: what tags and searched words are made of.
inline bool is_alphanumeric(char32_t c) {
  return is_ascii_letter(c) || is_ascii_digit(c) || common::is_alphabetic(c) || common::is_numeric(c);
}

// Unicode's full lower case. Most names are ASCII, where it is the ASCII
// mapping; the search lowers every name of a large library per request, and
// the general way goes through UTF-32 and back.
inline std::string lower_case(std::string_view utf8) {
  const bool ascii = std::all_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (!ascii) return common::full_lower_case(utf8);
  std::string out(utf8);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Calls `visit` with each maximal run of characters for which `inside`
// holds, as a view of `utf8`. An ill-formed sequence reads as U+FFFD, which
// is no letter, so a run never cuts a character in two.
template <typename Inside, typename Visit>
void for_each_run(std::string_view utf8, Inside inside, Visit visit) {
  std::size_t start = 0;
  bool in_run = false;
  for (std::size_t pos = 0; pos < utf8.size();) {
    const std::size_t at = pos;
    const bool letter = inside(common::next_code_point(utf8, pos));
    if (letter && !in_run) {
      start = at;
      in_run = true;
    } else if (!letter && in_run) {
      visit(utf8.substr(start, at - start));
      in_run = false;
    }
  }
  if (in_run) visit(utf8.substr(start));
}

}  // namespace sample_library
