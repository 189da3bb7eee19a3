#include "common/unicode.h"

#include <algorithm>
#include <cstddef>
#include <iterator>

#include "common/text.h"

namespace common {
namespace {

struct LowerRun {
  char32_t first;
  std::uint32_t count;
  std::uint32_t stride;
  std::int32_t delta;
};

struct CodeRange {
  char32_t first;
  char32_t last;
};

#include "common/unicode_tables.inc"

constexpr char32_t kCapitalSigma = 0x3A3;
constexpr char32_t kFinalSigma = 0x3C2;

template <std::size_t N>
bool in_ranges(const CodeRange (&ranges)[N], char32_t c) {
  const auto after = std::upper_bound(std::begin(ranges), std::end(ranges), c,
                                      [](char32_t x, const CodeRange& r) { return x < r.first; });
  return after != std::begin(ranges) && c <= std::prev(after)->last;
}

// Unicode's Final_Sigma condition: a cased letter before the sigma and none
// after it, looking past case-ignorable characters both ways.
bool final_sigma(std::u32string_view text, std::size_t at) {
  bool cased_before = false;
  for (std::size_t i = at; i-- > 0;) {
    if (in_ranges(kCaseIgnorable, text[i])) continue;
    cased_before = in_ranges(kCased, text[i]);
    break;
  }
  if (!cased_before) return false;
  for (std::size_t i = at + 1; i < text.size(); ++i) {
    if (in_ranges(kCaseIgnorable, text[i])) continue;
    return !in_ranges(kCased, text[i]);
  }
  return true;
}

}  // namespace

UnicodeVersion unicode_tables_version() { return kTablesVersion; }

char32_t simple_lower_case(char32_t c) {
  if (c < 0x80) return (c >= U'A' && c <= U'Z') ? c + (U'a' - U'A') : c;
  const auto after = std::upper_bound(std::begin(kLowerRuns), std::end(kLowerRuns), c,
                                      [](char32_t x, const LowerRun& r) { return x < r.first; });
  if (after == std::begin(kLowerRuns)) return c;
  const LowerRun& run = *std::prev(after);
  const std::uint32_t offset = c - run.first;
  if (offset % run.stride != 0 || offset / run.stride >= run.count) return c;
  return static_cast<char32_t>(static_cast<std::int64_t>(c) + run.delta);
}

std::u32string full_lower_case(std::u32string_view text) {
  std::u32string lower;
  lower.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char32_t c = text[i];
    if (c == kTwoCharLower) {
      lower.push_back(kTwoCharLowerTo[0]);
      lower.push_back(kTwoCharLowerTo[1]);
    } else if (c == kCapitalSigma && final_sigma(text, i)) {
      lower.push_back(kFinalSigma);
    } else {
      lower.push_back(simple_lower_case(c));
    }
  }
  return lower;
}

std::string full_lower_case(std::string_view utf8) { return utf32_to_utf8(full_lower_case(utf8_to_utf32(utf8))); }

bool is_unicode_white_space(char32_t c) { return in_ranges(kWhiteSpace, c); }
bool is_alphabetic(char32_t c) { return in_ranges(kAlphabetic, c); }
bool is_uppercase(char32_t c) { return in_ranges(kUppercase, c); }
bool is_numeric(char32_t c) { return in_ranges(kNumeric, c); }

}  // namespace common
