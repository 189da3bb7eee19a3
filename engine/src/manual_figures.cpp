/*
 * Turns the worded values of a manual into numbers a program can use: ranges, single numbers,
 * times in seconds and knob positions. A manual is first flattened into one list of figures, and
 * the lookups then walk that list, filter it by keys and in two cases by unit words, and pass the
 * text to the parsers in figure_text. The range, number and knob lookups stop at the first figure
 * that yields a result, so list order decides between candidates, while the time lookup merges
 * what it finds. No state is kept between calls, and text that can't be read gives an empty
 * optional.
 */
#include "engine/src/manual_figures.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <limits>
#include <system_error>

namespace engine {

namespace figure_text {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A decimal run of digits and at most one point; nothing for a lone point.
std::optional<double> read_decimal(std::string_view run) {
  double value = 0.0;
  const auto [end, ec] = std::from_chars(run.data(), run.data() + run.size(), value,
                                         std::chars_format::fixed);
  // The whole run has to be consumed: "1.2.3" stops after "1.2" and is refused, as is a value
  // outside the range of a double.
  if (ec != std::errc{} || end != run.data() + run.size()) return std::nullopt;
  return value;
}

}  // namespace

// Finds the first digit, then looks one character back for a point or a sign. A sign counts only
// when it touches the digit, so "-5 dB" gives -5 but "- 5 dB" gives 5.
std::optional<double> first_number(std::string_view text) {
  std::size_t digit = 0;
  while (digit < text.size() && !is_digit(text[digit])) ++digit;
  if (digit == text.size()) return std::nullopt;
  std::size_t start = digit;
  double sign = 1.0;
  if (digit > 0 && text[digit - 1] == '.' && (digit == 1 || !is_digit(text[digit - 2]))) {
    start = digit - 1;
  } else if (digit > 0 && (text[digit - 1] == '-' || text[digit - 1] == '+')) {
    sign = text[digit - 1] == '-' ? -1.0 : 1.0;
  }
  // A leading point uses up the one point allowed, so ".5.2" reads as 0.5, just as "1.2.3" reads
  // as 1.2.
  bool point = start < digit;
  std::size_t end = digit;
  while (end < text.size()) {
    if (is_digit(text[end])) {
      ++end;
    } else if (text[end] == '.' && !point) {
      point = true;
      ++end;
    } else {
      break;
    }
  }
  std::string_view run = text.substr(start, end - start);
  // from_chars reads "5." only as far as the digits.
  if (run.size() > 1 && run.back() == '.') run.remove_suffix(1);
  const auto value = read_decimal(run);
  if (!value) return std::nullopt;
  return sign * *value;
}

// Splits the text at a separator and takes the first number of each side, ordered so that the
// smaller comes first: "20 to 5" gives 5 and 20.
std::optional<std::pair<double, double>> parse_range(std::string_view text) {
  const std::string lower = ascii_lower(text);
  // Tried in this order, wherever they stand in the text. The spaces around the hyphen keep the
  // minus sign of "-5" from splitting it, and also mean that "5-10" is not a range.
  static constexpr std::array<std::string_view, 4> kSeparators = {" to ", " - ", " .. ",
                                                                   "\u2026"};
  for (const std::string_view separator : kSeparators) {
    const std::size_t at = lower.find(separator);
    if (at == std::string::npos) continue;
    const auto a = first_number(std::string_view(lower).substr(0, at));
    const auto b = first_number(std::string_view(lower).substr(at + separator.size()));
    // The first separator present settles the matter; if either side lacks a number, the remaining
    // separators are not tried.
    if (!a || !b) return std::nullopt;
    return std::pair{std::min(*a, *b), std::max(*a, *b)};
  }
  return std::nullopt;
}

std::optional<double> time_in_seconds(double value, std::string_view unit) {
  const std::string lower = ascii_lower(unit);
  // Has to come before the "sec" search below, which "msec" would also satisfy: 250 msec must give
  // 0.25, not 250.
  if (lower.size() >= 2 && lower.starts_with("ms")) return value / 1000.0;
  if (lower.starts_with("s")) return value;
  if (lower.find("sec") != std::string::npos) return value;
  return std::nullopt;
}

// Collects the numbers that carry their own time unit and returns the smallest and largest in
// seconds: "20 ms to 1.5 s" gives 0.02 and 1.5. A number followed by anything else is skipped.
std::optional<std::pair<double, double>> parse_times(std::string_view text) {
  const std::string lower = ascii_lower(text);
  const std::string_view s = lower;
  std::optional<std::pair<double, double>> found;
  std::size_t i = 0;
  while (i < s.size()) {
    const bool starts = is_digit(s[i]) || (s[i] == '.' && i + 1 < s.size() && is_digit(s[i + 1]));
    if (!starts) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < s.size() && (is_digit(s[end]) || s[end] == '.')) ++end;
    const auto value = read_decimal(s.substr(i, end - i));
    // Moving past the run before any check guarantees progress, and a refused run such as "1.2.3"
    // is not read again in pieces.
    i = end;
    if (!value) continue;
    std::size_t after = end;
    while (after < s.size() && s[after] == ' ') ++after;
    const std::string_view rest = s.substr(after);
    std::string_view unit;
    if (rest.starts_with("msec")) {
      unit = "msec";
    } else if (rest.starts_with("ms")) {
      unit = "ms";
    } else if (rest.starts_with("seconds")) {
      unit = "seconds";
    } else if (rest.starts_with("sec")) {
      unit = "sec";
    } else if (rest.starts_with("s") && (rest.size() == 1 || !is_letter(rest[1]))) {
      unit = "s";
    }
    if (unit.empty()) continue;
    i = after + unit.size();
    const auto seconds = time_in_seconds(*value, unit);
    if (!seconds) continue;
    if (!found) {
      found = std::pair{*seconds, *seconds};
    } else {
      found->first = std::min(found->first, *seconds);
      found->second = std::max(found->second, *seconds);
    }
  }
  return found;
}

std::string number_text(double value) {
  // Fixed notation keeps 1e21 and 1e-7 free of an exponent; 400 characters
  // hold the longest double written that way.
  std::array<char, 400> buffer{};
  // Without a precision argument, to_chars writes the shortest digits that read back as the same
  // double, so 0.1 gives "0.1".
  const auto [end, ec] =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed);
  if (ec != std::errc{}) return {};
  return std::string(buffer.data(), end);
}

}  // namespace figure_text

using figure_text::ascii_lower;
using figure_text::slugify;

// Behaviour parameters come before the manual's own values, so they win in lookups that return the
// first match. The own values belong to no behaviour and leave those three fields empty.
std::vector<StatedFigure> behaviour_parameter_value(const ManualModel& manual) {
  std::vector<StatedFigure> figures;
  for (const ModelBehaviour& behaviour : manual.behaviours) {
    for (const ModelParameter& parameter : behaviour.parameters) {
      figures.push_back(StatedFigure{parameter.name, parameter.value, parameter.unit,
                                     parameter.pages, behaviour.id, behaviour.block,
                                     behaviour.kind, "behaviour parameter"});
    }
  }
  for (const ModelValue& value : manual.values) {
    figures.push_back(
        StatedFigure{value.name, value.value, value.unit, value.pages, {}, {}, {}, "stated value"});
  }
  return figures;
}

namespace {

// An empty word list lets each figure through. Otherwise one word is enough, found anywhere in the
// unit once both have been through slugify; a missing unit is treated as empty text.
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
  for (const std::string_view word_text : unit_words) {
    const std::string word = ascii_lower(word_text);
    // An empty word would be found at every position and so accept any number.
    if (word.empty()) continue;
    for (std::size_t at = lower.find(word); at != std::string_view::npos;
         at = lower.find(word, at + 1)) {
      std::size_t j = at;
      while (j > 0 && is_white(lower[j - 1])) --j;
      if (j == 0) continue;
      const char c = lower[j - 1];
      if (!((c >= '0' && c <= '9') || c == '.')) continue;
      std::size_t k = j;
      while (k > 0 && ((lower[k - 1] >= '0' && lower[k - 1] <= '9') || lower[k - 1] == '.')) --k;
      if (const auto n = figure_text::first_number(lower.substr(k, j - k))) return n;
    }
  }
  return std::nullopt;
}

}  // namespace

// A matching figure whose text holds no range is passed over in favour of a later one. The ends
// stay in the figure's own unit.
std::optional<FigureRange> figure_range(const std::vector<StatedFigure>& figures,
                                        const FigureKeys& keys, const FigureKeys& unit_words) {
  for (const StatedFigure& figure : figures) {
    if (!figure_matches_keys(keys, figure) || !passes_units(figure, unit_words)) continue;
    if (const auto range = figure_text::parse_range(figure.value)) {
      return FigureRange{figure.pages, range->first, range->second, manual_citation(figure)};
    }
  }
  return std::nullopt;
}

std::optional<FigureNumber> figure_number(const std::vector<StatedFigure>& figures,
                                          const FigureKeys& keys, const FigureKeys& unit_words) {
  for (const StatedFigure& figure : figures) {
    if (!figure_matches_keys(keys, figure) || !passes_units(figure, unit_words)) continue;
    const std::string lower = ascii_lower(figure.value);
    // With the unit word "Hz", "A4 = 440 Hz" gives 440; with no unit words, the fallback below
    // takes the 4.
    auto n = number_before_unit(lower, unit_words);
    if (!n) n = figure_text::first_number(figure.value);
    if (n) return FigureNumber{figure.pages, *n, manual_citation(figure)};
  }
  return std::nullopt;
}

std::optional<FigureTimes> figure_times(const std::vector<StatedFigure>& figures,
                                        const FigureKeys& keys) {
  FigureTimes merged;
  // Reversed infinities let the first figure taken set both ends.
  merged.min = std::numeric_limits<double>::infinity();
  merged.max = -std::numeric_limits<double>::infinity();
  bool taken = false;
  for (const StatedFigure& figure : figures) {
    if (!figure_matches_keys(keys, figure)) continue;
    const bool unit_is_time =
        figure.unit.has_value() && figure_text::time_in_seconds(1.0, *figure.unit).has_value();
    std::optional<std::pair<double, double>> times;
    // Units inside the text are read only when the unit field is not itself a time. With "ms" in
    // that field, "20 to 500" goes through the plain branch below and becomes 0.02 and 0.5.
    if (!unit_is_time) times = figure_text::parse_times(figure.value);
    if (!times) {
      auto plain = figure_text::parse_range(figure.value);
      if (!plain) {
        if (const auto n = figure_text::first_number(figure.value)) plain = std::pair{*n, *n};
      }
      if (!plain || !figure.unit) continue;
      const auto a = figure_text::time_in_seconds(plain->first, *figure.unit);
      const auto b = figure_text::time_in_seconds(plain->second, *figure.unit);
      if (!a || !b) continue;
      times = std::pair{*a, *b};
    }
    taken = true;
    merged.pages.insert(merged.pages.end(), figure.pages.begin(), figure.pages.end());
    if (!merged.citation.empty()) merged.citation += "; and ";
    merged.citation += manual_citation(figure);
    // Comparisons written this way leave the running ends alone for a NaN.
    if (times->first < merged.min) merged.min = times->first;
    if (times->second > merged.max) merged.max = times->second;
  }
  // Keeps the starting infinities from reaching the caller.
  if (!taken) return std::nullopt;
  // unique drops only neighbouring repeats, so the pages have to be sorted first.
  std::ranges::sort(merged.pages);
  const auto repeats = std::ranges::unique(merged.pages);
  merged.pages.erase(repeats.begin(), repeats.end());
  return merged;
}

// Maps worded positions onto 0 to 1, from full counterclockwise to full clockwise. Figures naming
// none of the phrases are passed over.
std::optional<KnobPosition> figure_knob_position(const std::vector<StatedFigure>& figures,
                                                 const FigureKeys& keys) {
  for (const StatedFigure& figure : figures) {
    if (!figure_matches_keys(keys, figure)) continue;
    const std::string lower = ascii_lower(figure.value);
    const auto holds = [&](std::string_view phrase) {
      return lower.find(phrase) != std::string::npos;
    };
    double position = 0.0;
    // Branch order decides when a text names several positions: "center to full clockwise" gives
    // 1, because the middle is tested last.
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
