#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/uversion.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "common/unicode.h"

namespace {

// ICU carries its own Unicode version, which need not be the tables'. A
// code point is compared when both versions know the same thing of it: it
// was assigned no later than the older of the two versions, or it is
// unassigned in the newer one (then in the older one too). Code points first
// assigned between the two versions are left out; their properties would
// differ only because one side has not heard of them.
struct Versions {
  int tables = 0;
  int icu = 0;
};

constexpr int packed_version(int major, int minor, int update) { return (major * 100 + minor) * 100 + update; }

Versions versions() {
  const common::UnicodeVersion tables = common::unicode_tables_version();
  UVersionInfo icu{};
  u_getUnicodeVersion(icu);
  return {packed_version(tables.major, tables.minor, tables.update), packed_version(icu[0], icu[1], icu[2])};
}

bool known_to_both(char32_t c, const Versions& v) {
  UVersionInfo age{};
  u_charAge(static_cast<UChar32>(c), age);
  const int assigned = packed_version(age[0], age[1], age[2]);
  if (assigned == 0) return v.icu >= v.tables;  // unassigned in ICU's version
  return assigned <= std::min(v.tables, v.icu);
}

// Properties the Unicode Consortium changed for code points that were
// already assigned, and the version that changed them. Between two
// versions that straddle a change the two sides rightly differ there; a
// change not listed fails the test, to be looked up and added.
struct PropertyChange {
  int version;
  const char* property;
  char32_t c;
};
constexpr PropertyChange kPropertyChanges[] = {
    // 15.0.0 made these vowel signs and anusvaras Other_Alphabetic.
    {packed_version(15, 0, 0), "Alphabetic", 0xC04},
    {packed_version(15, 0, 0), "Alphabetic", 0xF82},
    {packed_version(15, 0, 0), "Alphabetic", 0xF83},
    {packed_version(15, 0, 0), "Alphabetic", 0x11080},
    {packed_version(15, 0, 0), "Alphabetic", 0x11081},
};

bool changed_between(const Versions& v, std::string_view property, char32_t c) {
  for (const PropertyChange& change : kPropertyChanges) {
    if (change.c == c && change.property == property && change.version > std::min(v.tables, v.icu) &&
        change.version <= std::max(v.tables, v.icu)) {
      return true;
    }
  }
  return false;
}

std::u16string to_utf16(std::u32string_view text) {
  std::u16string out;
  for (const char32_t c : text) {
    if (c < 0x10000) {
      out.push_back(static_cast<char16_t>(c));
    } else {
      out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    }
  }
  return out;
}

// ICU's full lower case in the root locale (no Turkish or Lithuanian rules).
std::u16string icu_lower(std::u32string_view text) {
  const std::u16string source = to_utf16(text);
  std::u16string lower(source.size() * 3 + 8, u'\0');
  UErrorCode status = U_ZERO_ERROR;
  const int32_t length =
      u_strToLower(reinterpret_cast<UChar*>(lower.data()), static_cast<int32_t>(lower.size()),
                   reinterpret_cast<const UChar*>(source.data()), static_cast<int32_t>(source.size()), "", &status);
  EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
  lower.resize(static_cast<std::size_t>(length));
  return lower;
}

bool icu_numeric(char32_t c) {
  const auto type = u_charType(static_cast<UChar32>(c));
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

bool icu_has(char32_t c, UProperty property) { return u_hasBinaryProperty(static_cast<UChar32>(c), property) != 0; }

std::string hex(char32_t c) {
  std::ostringstream out;
  out << "U+" << std::hex << std::uppercase << static_cast<std::uint32_t>(c);
  return out.str();
}

// Every code point both versions know, property by property. The lower
// case is compared alone and in the two places where Final_Sigma reads its
// neighbours, which checks the Cased and Case_Ignorable tables through the
// only thing they decide: a capital sigma after the code point, and one
// after a cased letter and before it.
TEST(UnicodeTables, AgreeWithIcuOnEveryCodePointBothVersionsKnow) {
  const Versions v = versions();
  std::size_t compared = 0;
  std::size_t mismatches = 0;
  std::size_t changes_seen = 0;
  const auto check = [&](bool same, const char* what, char32_t c) {
    if (changed_between(v, what, c)) {
      // A listed change must really show, or the list has gone stale.
      EXPECT_FALSE(same) << what << " at " << hex(c) << " is listed as changed but agrees with ICU";
      ++changes_seen;
      return;
    }
    if (same) return;
    ++mismatches;
    if (mismatches <= 40) ADD_FAILURE() << what << " differs from ICU at " << hex(c);
  };
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;  // not characters
    if (!known_to_both(c, v)) continue;
    ++compared;
    check(common::is_unicode_white_space(c) == icu_has(c, UCHAR_WHITE_SPACE), "White_Space", c);
    check(common::is_alphabetic(c) == icu_has(c, UCHAR_ALPHABETIC), "Alphabetic", c);
    check(common::is_uppercase(c) == icu_has(c, UCHAR_UPPERCASE), "Uppercase", c);
    check(common::is_numeric(c) == icu_numeric(c), "numeric", c);
    check(common::simple_lower_case(c) == static_cast<char32_t>(u_tolower(static_cast<UChar32>(c))),
          "simple lower case", c);
    const std::u32string alone(1, c);
    check(to_utf16(common::full_lower_case(alone)) == icu_lower(alone), "full lower case", c);
    const std::u32string sigma_before = std::u32string(U"\u0391\u03A3") + c;
    check(to_utf16(common::full_lower_case(sigma_before)) == icu_lower(sigma_before), "sigma before it", c);
    const std::u32string sigma_after = std::u32string(U"\u0391") + c + U'\u03A3';
    check(to_utf16(common::full_lower_case(sigma_after)) == icu_lower(sigma_after), "sigma after it", c);
  }
  EXPECT_EQ(mismatches, 0u);
  std::size_t changes_listed = 0;
  for (const PropertyChange& change : kPropertyChanges) {
    if (changed_between(v, change.property, change.c)) ++changes_listed;
  }
  EXPECT_EQ(changes_seen, changes_listed);
  // Nearly all of the code space: only what one version added is left out.
  EXPECT_GT(compared, 1'000'000u) << "tables " << v.tables << ", ICU " << v.icu;
}

}  // namespace
