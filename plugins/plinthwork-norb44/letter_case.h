#pragma once
// Letters and their case, as display names need them: a letter is a
// character with the Unicode Alphabetic property, read from the character
// tables of common/unicode.h.

#include <cstdint>

namespace norb44 {

enum class LetterKind : std::uint8_t {
  NotLetter,
  Upper,
  // A letter that is not upper case: lower case, title case or caseless.
  Other,
};

LetterKind letter_kind(char32_t c);

// The first character of the full lower-case mapping of an upper-case
// letter; every other character is returned as it is. No character that is
// not a letter has a case mapping, and no upper-case letter an upper-case
// mapping other than itself, so this is all that capitalising a word of
// upper-case letters needs.
char32_t lower_first(char32_t c);

}  // namespace norb44
