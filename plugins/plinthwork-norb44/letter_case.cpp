#include "plugins/plinthwork-norb44/letter_case.h"

#include <algorithm>
#include <iterator>

namespace norb44 {
namespace {

struct LetterRange {
  char32_t first;
  char32_t last;
};

struct UpperRun {
  char32_t first;
  std::uint32_t count;
  std::uint32_t stride;
  std::int32_t delta;
};

#include "plugins/plinthwork-norb44/letter_case_tables.inc"

constexpr char32_t kFirstTabled = 0xAA;

bool tabled_letter(char32_t c) {
  const auto after = std::upper_bound(std::begin(kLetters), std::end(kLetters), c,
                                      [](char32_t x, const LetterRange& r) { return x < r.first; });
  return after != std::begin(kLetters) && c <= std::prev(after)->last;
}

const UpperRun* tabled_upper(char32_t c) {
  const auto after = std::upper_bound(std::begin(kUpperRuns), std::end(kUpperRuns), c,
                                      [](char32_t x, const UpperRun& r) { return x < r.first; });
  if (after == std::begin(kUpperRuns)) return nullptr;
  const UpperRun& run = *std::prev(after);
  const std::uint32_t offset = c - run.first;
  if (offset % run.stride != 0 || offset / run.stride >= run.count) return nullptr;
  return &run;
}

bool ascii_upper(char32_t c) { return c >= U'A' && c <= U'Z'; }
bool ascii_lower(char32_t c) { return c >= U'a' && c <= U'z'; }

}  // namespace

LetterKind letter_kind(char32_t c) {
  if (ascii_upper(c)) return LetterKind::Upper;
  if (ascii_lower(c)) return LetterKind::Other;
  if (c < kFirstTabled || !tabled_letter(c)) return LetterKind::NotLetter;
  return tabled_upper(c) != nullptr ? LetterKind::Upper : LetterKind::Other;
}

char32_t lower_first(char32_t c) {
  if (ascii_upper(c)) return c + (U'a' - U'A');
  if (c < kFirstTabled) return c;
  const UpperRun* run = tabled_upper(c);
  if (run == nullptr) return c;
  return static_cast<char32_t>(static_cast<std::int64_t>(c) + run->delta);
}

}  // namespace norb44
