/*
 * Looks up stated figures by key and reads ranges, numbers, times and knob positions out of their
 * text. Each lookup turns its keys into slugs once, walks the figures in their given order, skips
 * those that do not match or cannot be read, and returns the value with its pages and citation.
 * Range, number and position lookups stop at the first usable figure, while figure_times merges
 * all of them. An empty optional means that no figure was usable.
 */
#include "engine/src/controls/manual_figures.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <limits>
#include <system_error>

namespace engine {

// Turns down a range with an infinite or NaN end, so callers can do arithmetic on the ends without
// checking again.
std::optional<std::pair<double, double>> finite_range(std::string_view text) {
  const auto range = parse_range(text);
  if (!range || !std::isfinite(range->first) || !std::isfinite(range->second)) return std::nullopt;
  return range;
}

namespace figure_text {

std::string number_text(double value) {
  // Fixed notation keeps 1e21 and 1e-7 free of an exponent; 400 characters
  // hold the longest double written that way.
  std::array<char, 400> buffer{};
  // Without a precision, to_chars writes the shortest text that reads back as the same double, so
  // 4.0 becomes "4". A failed conversion gives an empty string.
  const auto [end, ec] =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed);
  if (ec != std::errc{}) return {};
  return std::string(buffer.data(), end);
}

}  // namespace figure_text

using figure_text::ascii_lower;
using figure_text::slugify;

namespace {

// An empty word list accepts any figure. Otherwise one word must occur within the figure's unit,
// both compared as slugs; a figure without a unit has nothing for a word to match.
bool passes_units(const StatedFigure& figure, const FigureKeys& unit_words) {
  if (unit_words.empty()) return true;
  const std::string unit = slugify(figure.unit.value_or(""));
  return std::ranges::any_of(unit_words, [&](std::string_view word) {
    return unit.find(slugify(word)) != std::string::npos;
  });
}

bool is_white(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The number written directly before a unit word ("50 cents"), so that a
// digit elsewhere in the text ("A4 = 440 Hz") is not taken for it.
std::optional<double> number_before_unit(std::string_view lower, const FigureKeys& unit_words) {
  // The text must already be in lower case, as the words are lowered before the search. Words are
  // tried in list order, so an earlier word wins even if a later one stands further forward in the
  // text.
  for (const std::string_view word_text : unit_words) {
    const std::string word = ascii_lower(word_text);
    if (word.empty()) continue;
    for (std::size_t at = lower.find(word); at != std::string_view::npos;
         at = lower.find(word, at + 1)) {
      // In "a4 = 440 hz" with the word "hz", j steps back over the blank to the end of "440" and k
      // to its start, so 440 is read and not the 4. Only digits and points are collected, so a
      // sign is left out.
      std::size_t j = at;
      while (j > 0 && is_white(lower[j - 1])) --j;
      if (j == 0) continue;
      const char c = lower[j - 1];
      if (!((c >= '0' && c <= '9') || c == '.')) continue;
      std::size_t k = j;
      while (k > 0 && ((lower[k - 1] >= '0' && lower[k - 1] <= '9') || lower[k - 1] == '.')) --k;
      if (const auto n = first_number(lower.substr(k, j - k))) return n;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<FigureRange> figure_range(const std::vector<StatedFigure>& figures,
                                        const FigureKeys& keys, const FigureKeys& unit_words) {
  const std::vector<std::string> keys_slugs = figure_key_slugs(keys);
  for (const StatedFigure& figure : figures) {
    if (!figure_matches_slugs(keys_slugs, figure) || !passes_units(figure, unit_words)) continue;
    // A matching figure without a readable range does not end the search; the next match is tried.
    if (const auto range = finite_range(figure.value)) {
      return FigureRange{figure.pages, range->first, range->second, manual_citation(figure)};
    }
  }
  return std::nullopt;
}

std::optional<FigureNumber> figure_number(const std::vector<StatedFigure>& figures,
                                          const FigureKeys& keys, const FigureKeys& unit_words) {
  const std::vector<std::string> keys_slugs = figure_key_slugs(keys);
  for (const StatedFigure& figure : figures) {
    if (!figure_matches_slugs(keys_slugs, figure) || !passes_units(figure, unit_words)) continue;
    const std::string lower = ascii_lower(figure.value);
    auto n = number_before_unit(lower, unit_words);
    // Falls back to the first number anywhere in the value, which covers figures whose unit is
    // kept only in the unit field.
    if (!n) n = first_number(figure.value);
    if (n && std::isfinite(*n)) return FigureNumber{figure.pages, *n, manual_citation(figure)};
  }
  return std::nullopt;
}

std::optional<FigureTimes> figure_times(const std::vector<StatedFigure>& figures,
                                        const FigureKeys& keys) {
  FigureTimes merged;
  // Starting from reversed infinities, the first accepted figure sets both ends. They must not
  // reach the caller, which is why taken is checked before returning.
  merged.min = std::numeric_limits<double>::infinity();
  merged.max = -std::numeric_limits<double>::infinity();
  bool taken = false;
  const std::vector<std::string> keys_slugs = figure_key_slugs(keys);
  for (const StatedFigure& figure : figures) {
    if (!figure_matches_slugs(keys_slugs, figure)) continue;
    // Converting 1.0 tests whether the unit field names a time. If it does, the value is read as
    // plain numbers in that unit; if not, the value's own text is tried for times first.
    const bool unit_is_time = time_in_seconds(1.0, figure.unit).has_value();
    std::optional<std::pair<double, double>> times;
    if (!unit_is_time) times = parse_times(figure.value);
    if (!times) {
      auto plain = parse_range(figure.value);
      if (!plain) {
        // A single number becomes a range with equal ends. Two figures of 0.2 and 2.5 in seconds
        // therefore merge into 0.2 to 2.5.
        if (const auto n = first_number(figure.value)) plain = std::pair{*n, *n};
      }
      if (!plain) continue;
      const auto a = time_in_seconds(plain->first, figure.unit);
      const auto b = time_in_seconds(plain->second, figure.unit);
      if (!a || !b) continue;
      times = std::pair{*a, *b};
    }
    if (!std::isfinite(times->first) || !std::isfinite(times->second)) continue;
    taken = true;
    merged.pages.insert(merged.pages.end(), figure.pages.begin(), figure.pages.end());
    // Each accepted figure adds its citation, as each may have set one of the ends.
    if (!merged.citation.empty()) merged.citation += "; and ";
    merged.citation += manual_citation(figure);
    merged.min = std::min(merged.min, times->first);
    merged.max = std::max(merged.max, times->second);
  }
  if (!taken) return std::nullopt;
  std::ranges::sort(merged.pages);
  const auto repeats = std::ranges::unique(merged.pages);
  merged.pages.erase(repeats.begin(), repeats.end());
  return merged;
}

std::optional<KnobPosition> figure_knob_position(const std::vector<StatedFigure>& figures,
                                                 const FigureKeys& keys) {
  const std::vector<std::string> keys_slugs = figure_key_slugs(keys);
  for (const StatedFigure& figure : figures) {
    if (!figure_matches_slugs(keys_slugs, figure)) continue;
    const std::string lower = ascii_lower(figure.value);
    const auto holds = [&](std::string_view phrase) {
      return lower.find(phrase) != std::string::npos;
    };
    double position = 0.0;
    // The phrases are tested in this order, so a text naming both ends gives 0. A text with none
    // of them is skipped and the next matching figure is tried.
    if (holds("full counterclockwise") || holds("counter clockwise")) {
      position = 0.0;
    } else if (holds("full clockwise")) {
      position = 1.0;
    } else if (holds("center") || holds("centre") || holds("middle")) {
      position = 0.5;
    } else {
      continue;
    }
    return KnobPosition{figure.pages, position, manual_citation(figure)};
  }
  return std::nullopt;
}

}  // namespace engine
