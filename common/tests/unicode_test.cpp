#include "common/unicode.h"

#include <cstddef>
#include <string>

#include <gtest/gtest.h>

#include "common/text.h"

namespace common {
namespace {

// Unicode's Final_Sigma: a capital sigma becomes the final form when a
// cased letter comes before it and none after it, looking past
// case-ignorable characters (apostrophes, combining marks, full stops
// between letters) both ways.
TEST(FullLowerCase, FinalSigmaTable) {
  const struct {
    const char32_t* text;
    const char32_t* lower;
  } cases[] = {
      {U"\u03A3", U"\u03C3"},                                    // alone: no letter before
      {U"\u0391\u03A3", U"\u03B1\u03C2"},                        // end of a word
      {U"\u0391\u03A3\u0391", U"\u03B1\u03C3\u03B1"},            // inside a word
      {U"\u03A3\u0391", U"\u03C3\u03B1"},                        // start of a word
      {U"\u0391\u03A3 \u03A3\u0391", U"\u03B1\u03C2 \u03C3\u03B1"},
      {U"\u0391\u03A3\u03A3", U"\u03B1\u03C3\u03C2"},            // only the last of two
      {U"\u0391\u03A3.", U"\u03B1\u03C2."},                      // punctuation is not cased
      {U"\u0391\u03A31", U"\u03B1\u03C21"},                      // nor are digits
      {U"1\u03A3", U"1\u03C3"},                                  // a digit before is no letter
      {U"\u0391'\u03A3", U"\u03B1'\u03C2"},                      // ignorable before: look past it
      {U"\u0391\u0301\u03A3", U"\u03B1\u0301\u03C2"},            // a combining accent likewise
      {U"\u0391\u03A3'", U"\u03B1\u03C2'"},                      // ignorable after, then the end
      {U"\u0391\u03A3'\u0391", U"\u03B1\u03C3'\u03B1"},          // ignorable after, then a letter
      {U"\u0391\u03A3\u0301\u0391", U"\u03B1\u03C3\u0301\u03B1"},
      {U"'\u03A3", U"'\u03C3"},                                  // only ignorables before
      {U"a\u03A3", U"a\u03C2"},                                  // any cased letter, not only Greek
      {U"\u03A3a", U"\u03C3a"},
      {U"\u0391\u03A3\u00AA", U"\u03B1\u03C3\u00AA"},            // U+00AA is cased, not upper
      {U"\u0391\u03A3\u05D0", U"\u03B1\u03C2\u05D0"},            // a caseless letter after
  };
  for (const auto& c : cases) {
    EXPECT_EQ(full_lower_case(std::u32string_view(c.text)), c.lower) << utf32_to_utf8(c.text);
    EXPECT_EQ(full_lower_case(utf32_to_utf8(c.text)), utf32_to_utf8(c.lower)) << utf32_to_utf8(c.text);
  }
}

TEST(UnicodeProperties, CharacterTable) {
  const struct {
    char32_t c;
    bool white_space;
    bool alphabetic;
    bool uppercase;
    bool numeric;
    char32_t simple_lower;
  } cases[] = {
      {U'A', false, true, true, false, U'a'},
      {U'z', false, true, false, false, U'z'},
      {U'7', false, false, false, true, U'7'},
      {U' ', true, false, false, false, U' '},
      {U'\t', true, false, false, false, U'\t'},
      {U'_', false, false, false, false, U'_'},
      {0x85, true, false, false, false, 0x85},         // NEXT LINE
      {0xA0, true, false, false, false, 0xA0},         // NO-BREAK SPACE
      {0xAA, false, true, false, false, 0xAA},         // FEMININE ORDINAL INDICATOR
      {0xB2, false, false, false, true, 0xB2},         // SUPERSCRIPT TWO (No)
      {0xBD, false, false, false, true, 0xBD},         // VULGAR FRACTION ONE HALF
      {0xC9, false, true, true, false, 0xE9},
      {0x130, false, true, true, false, U'i'},         // its full lower case is two characters
      {0x1C5, false, true, false, false, 0x1C6},       // title case: a letter, not upper case
      {0x345, false, true, false, false, 0x345},       // a combining mark that is Alphabetic
      {0x3A3, false, true, true, false, 0x3C3},
      {0x660, false, false, false, true, 0x660},       // ARABIC-INDIC DIGIT ZERO
      {0x1680, true, false, false, false, 0x1680},     // OGHAM SPACE MARK
      {0x180E, false, false, false, false, 0x180E},    // MONGOLIAN VOWEL SEPARATOR: no longer a space
      {0x1E9E, false, true, true, false, 0xDF},        // CAPITAL SHARP S
      {0x200B, false, false, false, false, 0x200B},    // ZERO WIDTH SPACE is not White_Space
      {0x2028, true, false, false, false, 0x2028},     // LINE SEPARATOR
      {0x212A, false, true, true, false, U'k'},        // KELVIN SIGN
      {0x2160, false, true, true, true, 0x2170},       // ROMAN NUMERAL ONE: letter, number, upper
      {0x24B6, false, true, true, false, 0x24D0},      // CIRCLED LATIN CAPITAL LETTER A
      {0x3000, true, false, false, false, 0x3000},     // IDEOGRAPHIC SPACE
      {0x3007, false, true, false, true, 0x3007},      // IDEOGRAPHIC NUMBER ZERO
      {0x4E00, false, true, false, false, 0x4E00},
      {0xFEFF, false, false, false, false, 0xFEFF},
      {0xFF21, false, true, true, false, 0xFF41},      // FULLWIDTH LATIN CAPITAL LETTER A
      {0x10400, false, true, true, false, 0x10428},    // DESERET CAPITAL LETTER LONG I
      {0x1D7CE, false, false, false, true, 0x1D7CE},   // MATHEMATICAL BOLD DIGIT ZERO
      {0x1F600, false, false, false, false, 0x1F600},
      {0x10FFFF, false, false, false, false, 0x10FFFF},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "U+" << std::hex << static_cast<unsigned>(c.c));
    EXPECT_EQ(is_unicode_white_space(c.c), c.white_space);
    EXPECT_EQ(is_white_space(c.c), c.white_space);
    EXPECT_EQ(is_alphabetic(c.c), c.alphabetic);
    EXPECT_EQ(is_uppercase(c.c), c.uppercase);
    EXPECT_EQ(is_numeric(c.c), c.numeric);
    EXPECT_EQ(simple_lower_case(c.c), c.simple_lower);
  }
}

// White_Space has held the same 25 code points since Unicode 6.3.
TEST(UnicodeProperties, WhiteSpaceHasTwentyFiveCodePoints) {
  std::size_t count = 0;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) count += is_unicode_white_space(c) ? 1 : 0;
  EXPECT_EQ(count, 25u);
}

}  // namespace
}  // namespace common
