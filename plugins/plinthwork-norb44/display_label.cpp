#include "plugins/plinthwork-norb44/display_label.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "common/text.h"
#include "plugins/plinthwork-norb44/letter_case.h"

namespace norb44 {
namespace {

// Abbreviations and roman numerals a label writes in capitals on purpose.
constexpr std::array<std::u16string_view, 31> kKeptWords = {
    u"EG",  u"FM",  u"CV",  u"FX",  u"EQ",  u"AM",   u"RM",   u"DC",   u"II",  u"IV",  u"VI",
    u"LFO", u"VCO", u"VCF", u"VCA", u"ADS", u"DCO",  u"DCF",  u"PWM",  u"HPF", u"LPF", u"BPM",
    u"ENV", u"OSC", u"USB", u"LED", u"III", u"ADSR", u"MIDI", u"VCO1", u"VCO2"};

bool high_surrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool low_surrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// One character, and `at` moved past it. A lone surrogate cannot come out
// of the UTF-8 conversion; it would count as one character all the same.
char32_t next_char(std::u16string_view text, std::size_t& at) {
  const char16_t unit = text[at++];
  if (high_surrogate(unit) && at < text.size() && low_surrogate(text[at])) {
    return 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (text[at++] - 0xDC00);
  }
  return unit;
}

void append_char(std::u16string& out, char32_t c) {
  if (c < 0x10000) {
    out += static_cast<char16_t>(c);
    return;
  }
  const char32_t v = c - 0x10000;
  out += static_cast<char16_t>(0xD800 + (v >> 10));
  out += static_cast<char16_t>(0xDC00 + (v & 0x3FF));
}

bool kept_as_written(std::u16string_view word) {
  if (std::find(kKeptWords.begin(), kKeptWords.end(), word) != kKeptWords.end()) return true;
  std::size_t letters = 0;
  bool digit = false;
  for (std::size_t at = 0; at < word.size();) {
    const char32_t c = next_char(word, at);
    switch (letter_kind(c)) {
      case LetterKind::Other:
        return true;
      case LetterKind::Upper:
        ++letters;
        break;
      case LetterKind::NotLetter:
        digit = digit || (c >= U'0' && c <= U'9');
        break;
    }
  }
  return letters <= 1 || (letters <= 3 && digit);
}

// Every letter of the word is upper case here, and neither those letters
// nor the characters before the first of them change when upper-cased, so
// capitalising only lower-cases what follows the first letter.
void append_capitalised(std::u16string& out, std::u16string_view word) {
  bool after_first_letter = false;
  for (std::size_t at = 0; at < word.size();) {
    const char32_t c = next_char(word, at);
    append_char(out, after_first_letter ? lower_first(c) : c);
    after_first_letter = after_first_letter || letter_kind(c) != LetterKind::NotLetter;
  }
}

}  // namespace

std::string display_label(std::string_view label) {
  const std::u16string text = common::utf8_to_utf16(label);
  const std::u16string_view all = text;
  std::u16string out;
  out.reserve(text.size());
  std::size_t start = 0;
  while (true) {
    const std::size_t space = all.find(u' ', start);
    const std::u16string_view word = all.substr(start, space - start);
    if (kept_as_written(word)) {
      out.append(word);
    } else {
      append_capitalised(out, word);
    }
    if (space == std::u16string_view::npos) break;
    out += u' ';
    start = space + 1;
  }
  return common::utf16_to_utf8(out);
}

}  // namespace norb44
