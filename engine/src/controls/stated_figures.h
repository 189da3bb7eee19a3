#pragma once
// The figures the manual states, flattened into one list in manual order,
// and the readers that look figures up in it: filters that narrow a name's
// matches, numbers and item lists by name, and the Strap's switch stops
// worked out from the voltages its service notes print.

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/src/controls/control.h"
#include "engine/src/controls/manual_text.h"
#include "engine/src/documents/manual_model.h"

namespace engine {

// Every behaviour's parameters (behaviours and parameters in manual order),
// then every stated value, so a lookup that takes the first match prefers a
// behaviour's parameter to a stated value of the same name.
std::vector<StatedFigure> behaviour_parameter_value(const ManualModel& manual);

// The figures whose name contains one of the names in slug form, in list
// order; serial and assembly numbers are never figures.
std::vector<const StatedFigure*> figures_named(std::span<const StatedFigure> figures,
                                               std::span<const std::string_view> names);

// A "," anywhere, or else " and " between blanks, in any case.
bool lists_several_items(std::string_view text);

// Each filter consumes `rest` up to and including the figure it answers and
// answers the next figure that passes, or null.
const StatedFigure* behaviour_filter_polyphonic(FigureRefs& rest);
// Of an articulator's block, listing several items.
const StatedFigure* behaviour_filter_articulator(FigureRefs& rest);
// Of the behaviour `behaviour_id` exactly, listing several items.
const StatedFigure* behaviour_filter_named(FigureRefs& rest, std::string_view behaviour_id);
const StatedFigure* behaviour_filter_and(FigureRefs& rest);

// Non-blank pieces between "," (or "/" when the text has no comma).
std::size_t count_listed_items(std::string_view text);

// A number the manual states, with its pages.
struct StatedValue {
  double value = 0.0;
  PageList pages;

  bool operator==(const StatedValue&) const = default;
};

// The first figure named by one of the names that holds a finite number,
// or none: the record stated_value reads.
const StatedFigure* stated_figure(std::span<const StatedFigure> figures, std::span<const std::string_view> names);
// A figure as the manual words it: its value, then its unit when it has one,
// with the white space around them dropped ("16 steps", "100 steps max.").
std::string stated_words(const StatedFigure& figure);
// That figure's number and pages.
std::optional<StatedValue> stated_value(std::span<const StatedFigure> figures,
                                        std::span<const std::string_view> names);

// The first figure named `name` that lists exactly `count` items between
// "/" and ",", an enclosing pair of brackets dropped.
std::optional<std::vector<std::string>> stated_items(std::span<const StatedFigure> figures,
                                                     std::string_view name, std::size_t count);

// A stated value or a behaviour's parameter whose name is the key in slug
// form (equal, not contained); stated values are searched first.
struct FoundFigure {
  std::string name;
  std::string value;
  std::optional<std::string> unit;
  PageList pages;
  std::optional<std::string> applies_to;  // stated values only

  bool operator==(const FoundFigure&) const = default;
};
std::optional<FoundFigure> find_stated_figure(const ManualModel& manual, std::string_view key);

// The figures named by each name in turn, a repeat of the same name and
// value text left out; nothing at all when any one name finds none.
std::vector<const StatedFigure*> figures_for_all(std::span<const StatedFigure> figures,
                                                 std::span<const std::string_view> names);

// The Strap's VCO range and transpose switches as octave offsets from the
// 8' and M positions.
struct StrapStops {
  std::array<std::string, 4> range_positions;
  std::array<std::string, 3> transpose_positions;
  PageList pages;  // ascending, without repeats
  std::string note;
  std::array<double, 4> range_octaves{};
  std::array<double, 3> transpose_offsets{};
  double sensitivity = 1.0;  // volts per octave
  bool range_from_manual = false;
  bool transpose_from_manual = false;
  bool sensitivity_stated = false;

  bool operator==(const StrapStops&) const = default;
};
StrapStops strap_stops(std::span<const StatedFigure> figures);

}  // namespace engine
