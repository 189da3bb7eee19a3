#include <string>

#include <gtest/gtest.h>

#include "common/lower_case.h"

namespace common {
namespace {

TEST(FullLowerCase, MappingsOfTheWholeUnicodeData) {
  struct Case {
    const char* text;
    const char* lower;
  };
  const Case cases[] = {
      {"Token", "token"},
      {"\xE2\x84\xAA", "k"},                       // KELVIN SIGN
      {"\xC4\xB0", "i\xCC\x87"},                   // İ: two characters
      {"\xCE\x9F\xCE\xA3 \xCE\xA3\xCE\x91", "\xCE\xBF\xCF\x82 \xCF\x83\xCE\xB1"},  // ΟΣ ΣΑ: final sigma per word
      {"\xCE\x91\xCE\xA3.", "\xCE\xB1\xCF\x82."},  // ΑΣ. : punctuation ends the word
      {"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"},    // Deseret, beyond 16 bits
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(full_lower_case(std::string(c.text)), c.lower) << c.text;
  EXPECT_EQ(full_lower_case(std::u32string(U"\u0130X")), std::u32string(U"i\u0307x"));
}

}  // namespace
}  // namespace common
