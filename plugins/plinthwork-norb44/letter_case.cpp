#include "plugins/plinthwork-norb44/letter_case.h"

#include "common/unicode.h"

namespace norb44 {
namespace {

bool upper_letter(char32_t c) { return common::is_alphabetic(c) && common::is_uppercase(c); }

}  // namespace

LetterKind letter_kind(char32_t c) {
  if (!common::is_alphabetic(c)) return LetterKind::NotLetter;
  return common::is_uppercase(c) ? LetterKind::Upper : LetterKind::Other;
}

// The simple mapping is the first character of the full one for every
// character (U+0130's two are "i" and a combining dot).
char32_t lower_first(char32_t c) { return upper_letter(c) ? common::simple_lower_case(c) : c; }

}  // namespace norb44
