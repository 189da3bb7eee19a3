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

#include "engine/src/controls/control.h"
#include "engine/src/controls/manual_text.h"
#include "engine/src/controls/stated_figures.h"
#include "engine/src/documents/manual_model.h"
#include "engine/src/documents/name_helpers.h"

namespace engine {

struct FigureRange {
  PageList pages;
  double min = 0.0;
  double max = 0.0;
  std::string citation;

  bool operator==(const FigureRange&) const = default;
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

// Keys and unit words are short lower-case names; an empty list of unit
// words lets every figure through, a non-empty one drops figures that have
// no unit. A figure whose number or range is not finite states none: a
// control cannot start at or span an infinity.
std::optional<FigureRange> figure_range(const std::vector<StatedFigure>& figures,
                                        const FigureKeys& keys, const FigureKeys& unit_words);
std::optional<FigureNumber> figure_number(const std::vector<StatedFigure>& figures,
                                          const FigureKeys& keys, const FigureKeys& unit_words);
// Merges every figure that states times.
std::optional<FigureTimes> figure_times(const std::vector<StatedFigure>& figures,
                                        const FigureKeys& keys);
std::optional<KnobPosition> figure_knob_position(const std::vector<StatedFigure>& figures,
                                                 const FigureKeys& keys);

// `parse_range` of the text when both its ends are finite.
std::optional<std::pair<double, double>> finite_range(std::string_view text);

// Writing the figures back out.
namespace figure_text {

using engine::ascii_lower;
using engine::slugify;
// Shortest exact decimal, no exponent, no trailing ".0".
std::string number_text(double value);
// "1, 2, 3"
inline std::string pages_text(const PageList& pages) { return page_list_text(pages); }

}  // namespace figure_text

}  // namespace engine
