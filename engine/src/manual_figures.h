#pragma once
// Readers that pick a figure the manual states by name and read one kind of
// quantity out of its text: a range, a number, times, a knob position. Each
// gives the figure's pages and citation with what it read, or nothing; a
// figure that does not give what a reader wants is passed over.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/src/control.h"
#include "engine/src/manual_model.h"
#include "engine/src/name_helpers.h"

namespace engine {

struct FigureRange {
  PageList pages;
  double min = 0.0;
  double max = 0.0;
  std::string citation;

  bool operator==(const FigureRange&) const = default;
};

struct FigureNumber {
  PageList pages;
  double value = 0.0;
  std::string citation;

  bool operator==(const FigureNumber&) const = default;
};

struct FigureTimes {
  PageList pages;  // ascending, without repeats
  double min = 0.0;  // seconds
  double max = 0.0;
  std::string citation;  // every merged figure's, joined by "; and "

  bool operator==(const FigureTimes&) const = default;
};

struct KnobPosition {
  PageList pages;
  double position = 0.0;  // 0, 0.5 or 1
  std::string citation;

  bool operator==(const KnobPosition&) const = default;
};

using FigureKeys = std::vector<std::string_view>;

// The design's figures: every behaviour parameter (behaviours and their
// parameters in document order), then every stated value.
std::vector<StatedFigure> behaviour_parameter_value(const ManualModel& manual);

// Keys and unit words are short lower-case names; an empty list of unit
// words lets every figure through, a non-empty one drops figures that have
// no unit.
std::optional<FigureRange> figure_range(const std::vector<StatedFigure>& figures,
                                        const FigureKeys& keys, const FigureKeys& unit_words);
std::optional<FigureNumber> figure_number(const std::vector<StatedFigure>& figures,
                                          const FigureKeys& keys, const FigureKeys& unit_words);
// Merges every figure that states times.
std::optional<FigureTimes> figure_times(const std::vector<StatedFigure>& figures,
                                        const FigureKeys& keys);
std::optional<KnobPosition> figure_knob_position(const std::vector<StatedFigure>& figures,
                                                 const FigureKeys& keys);

// Reading numbers and words out of the manual's texts.
namespace figure_text {

using engine::ascii_lower;
using engine::slugify;
// The first number: a sign counts only directly before a digit, a "." before
// the first digit only when no digit precedes it.
std::optional<double> first_number(std::string_view text);
// "a to b", "a - b", "a .. b" or "a…b" (the first separator present wins),
// as (least, greatest).
std::optional<std::pair<double, double>> parse_range(std::string_view text);
// The least and greatest of the times written with units ("10 ms", "2 s").
std::optional<std::pair<double, double>> parse_times(std::string_view text);
std::optional<double> time_in_seconds(double value, std::string_view unit);
// Shortest exact decimal, no exponent, no trailing ".0".
std::string number_text(double value);
// "1, 2, 3"
inline std::string pages_text(const PageList& pages) { return page_list_text(pages); }

}  // namespace figure_text

}  // namespace engine
