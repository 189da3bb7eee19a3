#include "engine/src/controls/stated_figures.h"

#include <algorithm>
#include <cmath>

#include "engine/src/controls/control_rows.h"
#include "engine/src/controls/manual_figures.h"
#include "engine/src/documents/name_helpers.h"

namespace engine {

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

std::vector<const StatedFigure*> figures_named(std::span<const StatedFigure> figures,
                                               std::span<const std::string_view> names) {
  std::vector<const StatedFigure*> out;
  const std::vector<std::string> slugs = figure_key_slugs(names);
  for (const StatedFigure& figure : figures) {
    if (figure_matches_slugs(slugs, figure)) out.push_back(&figure);
  }
  return out;
}

bool lists_several_items(std::string_view text) {
  return text.find(',') != std::string_view::npos ||
         ascii_lower(text).find(" and ") != std::string::npos;
}

namespace {

template <class Passes>
const StatedFigure* next_passing(FigureRefs& rest, Passes passes) {
  while (!rest.empty()) {
    const StatedFigure* figure = rest.front();
    rest = rest.subspan(1);
    if (passes(*figure)) return figure;
  }
  return nullptr;
}

}  // namespace

const StatedFigure* behaviour_filter_polyphonic(FigureRefs& rest) {
  return next_passing(rest, [](const StatedFigure& figure) {
    return ascii_lower(figure.value).find("polyphonic") != std::string::npos;
  });
}

const StatedFigure* behaviour_filter_articulator(FigureRefs& rest) {
  return next_passing(rest, [](const StatedFigure& figure) {
    return slugify(figure.block).find("articulat") != std::string::npos &&
           lists_several_items(figure.value);
  });
}

const StatedFigure* behaviour_filter_named(FigureRefs& rest, std::string_view behaviour_id) {
  return next_passing(rest, [&](const StatedFigure& figure) {
    return figure.behaviour == behaviour_id && lists_several_items(figure.value);
  });
}

const StatedFigure* behaviour_filter_and(FigureRefs& rest) {
  return next_passing(
      rest, [](const StatedFigure& figure) { return lists_several_items(figure.value); });
}

std::size_t count_listed_items(std::string_view text) {
  const char separator = text.find(',') != std::string_view::npos ? ',' : '/';
  std::size_t count = 0;
  while (true) {
    const std::size_t cut = text.find(separator);
    if (!trim_white_space(text.substr(0, cut)).empty()) ++count;
    if (cut == std::string_view::npos) return count;
    text.remove_prefix(cut + 1);
  }
}

const StatedFigure* stated_figure(std::span<const StatedFigure> figures, std::span<const std::string_view> names) {
  const std::vector<std::string> names_slugs = figure_key_slugs(names);
  for (const StatedFigure& figure : figures) {
    if (!figure_matches_slugs(names_slugs, figure)) continue;
    // A figure too large to hold is no figure a control or stop can use.
    const auto number = first_number(figure.value);
    if (number && std::isfinite(*number)) return &figure;
  }
  return nullptr;
}

std::string stated_words(const StatedFigure& figure) {
  std::string words(trim_white_space(figure.value));
  const std::string_view unit = figure.unit ? trim_white_space(*figure.unit) : std::string_view{};
  if (!unit.empty()) words += (words.empty() ? "" : " ") + std::string(unit);
  return words;
}

std::optional<StatedValue> stated_value(std::span<const StatedFigure> figures,
                                        std::span<const std::string_view> names) {
  const StatedFigure* figure = stated_figure(figures, names);
  if (figure == nullptr) return std::nullopt;
  return StatedValue{*first_number(figure->value), figure->pages};
}

std::optional<std::vector<std::string>> stated_items(std::span<const StatedFigure> figures,
                                                     std::string_view name, std::size_t count) {
  const std::string_view names[] = {name};
  const std::vector<std::string> names_slugs = figure_key_slugs(names);
  for (const StatedFigure& figure : figures) {
    if (!figure_matches_slugs(names_slugs, figure)) continue;
    std::string_view text = trim_white_space(figure.value);
    while (text.starts_with('(')) text.remove_prefix(1);
    while (text.ends_with(')')) text.remove_suffix(1);
    std::vector<std::string> items = split_stated_list(text);
    if (items.size() == count) return items;
  }
  return std::nullopt;
}

std::optional<FoundFigure> find_stated_figure(const ManualModel& manual, std::string_view key) {
  const std::string wanted = slugify(key);
  for (const ModelValue& value : manual.values) {
    if (slugify(value.name) == wanted) {
      return FoundFigure{value.name, value.value, value.unit, value.pages, value.applies_to};
    }
  }
  for (const ModelBehaviour& behaviour : manual.behaviours) {
    for (const ModelParameter& parameter : behaviour.parameters) {
      if (slugify(parameter.name) == wanted) {
        return FoundFigure{parameter.name, parameter.value, parameter.unit, parameter.pages, {}};
      }
    }
  }
  return std::nullopt;
}

std::vector<const StatedFigure*> figures_for_all(std::span<const StatedFigure> figures,
                                                 std::span<const std::string_view> names) {
  std::vector<const StatedFigure*> out;
  for (const std::string_view name : names) {
    const std::string key = slugify(name);
    bool found = false;
    for (const StatedFigure& figure : figures) {
      if (slugify(figure.name).find(key) == std::string::npos) continue;
      found = true;
      const bool repeat = std::ranges::any_of(out, [&](const StatedFigure* taken) {
        return taken->name == figure.name && taken->value == figure.value;
      });
      if (!repeat) out.push_back(&figure);
    }
    if (!found) return {};
  }
  return out;
}

namespace {

struct Stops {
  std::vector<double> offsets;  // empty when the manual does not give them all
  PageList pages;
  std::string note;
};

// Octave offsets of stops from the reference stop's volts. Every stop needs
// its volts and every offset must be finite, or the manual gives none.
Stops offsets_from_volts(std::span<const std::string> positions,
                         std::span<const std::optional<StatedValue>> volts,
                         std::optional<std::size_t> reference, double sensitivity,
                         std::string_view note_head) {
  Stops stops;
  if (!reference || !volts[*reference]) return stops;
  if (!std::ranges::all_of(volts, [](const auto& v) { return v.has_value(); })) return stops;
  std::vector<double> offsets;
  std::string note(note_head);
  for (std::size_t i = 0; i < volts.size(); ++i) {
    const double offset = (volts[i]->value - volts[*reference]->value) / sensitivity;
    if (!std::isfinite(offset)) return stops;
    offsets.push_back(offset);
    if (i > 0) note += ", ";
    note += positions[i] + " " + figure_text::number_text(volts[i]->value) + " V";
    stops.pages.insert(stops.pages.end(), volts[i]->pages.begin(), volts[i]->pages.end());
  }
  stops.offsets = std::move(offsets);
  stops.note = std::move(note);
  return stops;
}

template <std::size_t N>
std::array<std::string, N> positions_or(std::optional<std::vector<std::string>> stated,
                                        const std::array<std::string_view, N>& fallback) {
  std::array<std::string, N> out;
  for (std::size_t i = 0; i < N; ++i) out[i] = stated ? (*stated)[i] : std::string(fallback[i]);
  return out;
}

template <std::size_t N>
std::vector<std::string_view> views(const std::array<std::string, N>& texts) {
  return {texts.begin(), texts.end()};
}

}  // namespace

StrapStops strap_stops(std::span<const StatedFigure> figures) {
  StrapStops stops;
  std::vector<std::string> notes;
  static constexpr std::string_view kSensitivity[] = {"cv out sensitivity",
                                                      "cv output sensitivity"};
  if (const auto s = stated_value(figures, kSensitivity); s && s->value > 0.0) {
    stops.sensitivity = s->value;
    stops.sensitivity_stated = true;
    stops.pages = s->pages;
  }

  stops.range_positions =
      positions_or<4>(stated_items(figures, "vco range", 4), {"16'", "8'", "4'", "2'"});
  const auto range_names = views(stops.range_positions);
  const auto range_volts = foot_range_values(range_names, figures);
  const auto range_reference = std::ranges::find_if(range_names, [](std::string_view position) {
    return foot_range_name(position) == "8-foot range data";
  });
  std::optional<std::size_t> range_at;
  if (range_reference != range_names.end()) {
    range_at = static_cast<std::size_t>(range_reference - range_names.begin());
  }
  const Stops range = offsets_from_volts(stops.range_positions, range_volts, range_at,
                                         stops.sensitivity, "range data ");
  if (!range.offsets.empty()) {
    std::ranges::copy(range.offsets, stops.range_octaves.begin());
    stops.pages.insert(stops.pages.end(), range.pages.begin(), range.pages.end());
    notes.push_back(range.note);
    stops.range_from_manual = true;
  } else {
    stops.range_octaves = {-1.0, 0.0, 1.0, 2.0};
  }

  stops.transpose_positions =
      positions_or<3>(stated_items(figures, "transpose positions", 3), {"L", "M", "H"});
  const auto transpose_names = views(stops.transpose_positions);
  const auto transpose_volts = transpose_cv_values(transpose_names, figures);
  const auto transpose_reference = std::ranges::find(transpose_names, std::string_view("M"));
  std::optional<std::size_t> transpose_at;
  if (transpose_reference != transpose_names.end()) {
    transpose_at = static_cast<std::size_t>(transpose_reference - transpose_names.begin());
  }
  const Stops transpose = offsets_from_volts(stops.transpose_positions, transpose_volts,
                                             transpose_at, stops.sensitivity, "transpose CV data ");
  if (!transpose.offsets.empty()) {
    std::ranges::copy(transpose.offsets, stops.transpose_offsets.begin());
    stops.pages.insert(stops.pages.end(), transpose.pages.begin(), transpose.pages.end());
    notes.push_back(transpose.note);
    stops.transpose_from_manual = true;
  } else {
    stops.transpose_offsets = {-1.0, 0.0, 1.0};
  }

  std::ranges::sort(stops.pages);
  const auto repeats = std::ranges::unique(stops.pages);
  stops.pages.erase(repeats.begin(), repeats.end());
  for (std::size_t i = 0; i < notes.size(); ++i) {
    if (i > 0) stops.note += "; ";
    stops.note += notes[i];
  }
  return stops;
}

}  // namespace engine
