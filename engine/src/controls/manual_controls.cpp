/*
 * Turns the figures a manual states into playable controls, each with a range, a default, a
 * citation and a note on what is stated and what is the engine's own. manual_controls reads the
 * figures once, then runs through one block per control, looking up figures by key and pushing the
 * result, so block order is the order of the list. Some blocks fall back to fixed ranges when
 * nothing is found, others push nothing. The helpers above it build the recurring shapes: named
 * positions, times and 0 to 1 knobs. range_from_manual and default_from_manual are set apart from
 * the citation, so a control can cite a page and still have a modelled range.
 */
#include "engine/src/controls/manual_controls.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <string_view>

#include "engine/src/controls/manual_figures.h"

namespace engine {

using figure_text::ascii_lower;
using figure_text::number_text;
using figure_text::pages_text;

namespace {

using Figures = std::vector<StatedFigure>;

// Fills in identity only. Range, default, pages and source keep the initial values of Control
// until the caller sets them, so each block must set whatever it relies on.
Control base(std::string_view name, std::string_view label, std::string_view unit) {
  Control c;
  c.name = intern_control_name(name);
  c.label = label;
  c.unit = unit;
  return c;
}

// Replaces pages and source together, so the text and the page list describe the same figure.
// Controls that gather pages from several figures fill the two fields themselves instead.
void cite(Control& c, const PageList& pages, std::string citation) {
  c.pages = pages;
  c.source = std::move(citation);
}

// Gives all matching figures, for callers that merge them, scan them or test whether there are
// any; first_passing is for callers that need a single one.
std::vector<const StatedFigure*> candidates(const Figures& figures, const FigureKeys& keys) {
  return figures_named(figures, keys);
}

// The first of the named figures the filter lets through, or null.
template <class Filter>
const StatedFigure* first_passing(const Figures& figures, const FigureKeys& keys, Filter filter) {
  // The filters take a mutable reference, so they are handed a separate variable rather than the
  // const result of the lookup.
  const auto named = figures_named(figures, keys);
  FigureRefs rest = named;
  return filter(rest);
}

// Splits a stated list at commas and at the word "and", so "LOW, BAND and HIGH" gives three items.
// An empty text gives an empty list.
std::vector<std::string> item_list(std::string_view value) {
  std::string text(value);
  // Both separators become commas before the split. The search resumes at the replaced spot, which
  // no longer holds " and ", so the loop ends.
  for (std::size_t at = text.find(" and "); at != std::string::npos; at = text.find(" and ", at)) {
    text.replace(at, 5, ", ");
  }
  std::vector<std::string> items;
  std::size_t start = 0;
  // The bound is inclusive so that the piece after the last comma is still visited. On that piece
  // end equals the size, and start then passes it and stops the loop.
  while (start <= text.size()) {
    std::size_t end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    std::string_view item = std::string_view(text).substr(start, end - start);
    const auto white = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!item.empty() && white(item.front())) item.remove_prefix(1);
    while (!item.empty() && white(item.back())) item.remove_suffix(1);
    // Dropping empty pieces matters for "A, and B": the replacement turns it into "A,, B", and the
    // gap between the two commas must not count as a position.
    if (!item.empty()) items.emplace_back(item);
    start = end + 1;
  }
  return items;
}

// Joins with ", ", which item_list can split again. The notes that list position names are built
// from this text.
std::string items_text(const std::vector<std::string>& items) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ", ";
    out += items[i];
  }
  return out;
}

// unique removes only neighbouring repeats, so the sort has to come first.
void sort_unique(PageList& pages) {
  std::ranges::sort(pages);
  const auto repeats = std::ranges::unique(pages);
  pages.erase(repeats.begin(), repeats.end());
}

// Positions named by the figure's items, 0 to n - 1; none below two items.
std::optional<Control> positions_control(std::string_view name, std::string_view label,
                                         const StatedFigure& figure,
                                         std::vector<std::string>& items) {
  // items is an output as well: callers use the names for their notes and for choosing a default.
  // It is overwritten even when no control is returned.
  items = item_list(figure.value);
  if (items.size() < 2) return std::nullopt;
  Control c = base(name, label, "positions");
  c.min = 0.0;
  // Positions count from zero, so three names give the range 0 to 2.
  c.max = static_cast<double>(items.size() - 1);
  c.range_from_manual = true;
  cite(c, figure.pages, manual_citation(figure));
  return c;
}

// Reads a bend range as cents, from an interval word or from a number of cents. "2 semitones"
// gives 200, "a fifth" gives 700 and "1 octave" gives 1200. The result is positive and finite, or
// there is none.
std::optional<double> pitch_bend_amount(const StatedFigure& figure) {
  const std::string t = ascii_lower(figure.value + " " + figure.unit.value_or(""));
  struct Interval {
    std::string_view word;
    double cents;
  };
  // The first word found wins, so longer names stand before the shorter ones they contain:
  // "semitone" and "whole tone" before "tone", "minor third" before "third". With "tone" first, a
  // semitone would be read as 200 cents.
  static constexpr Interval kIntervals[] = {
      {"octave", 1200},       {"perfect fifth", 700}, {"fifth", 700},       {"perfect fourth", 500},
      {"fourth", 500},        {"major third", 400},   {"minor third", 300}, {"third", 400},
      {"whole tone", 200},    {"semitone", 100},      {"tone", 200}};
  const auto n = first_number(figure.value);
  std::optional<double> amount;
  for (const Interval& interval : kIntervals) {
    if (t.find(interval.word) == std::string::npos) continue;
    // Semitones take any stated number as a multiplier, and count as one when there is no number.
    // A stated zero gives zero here and is turned down by the last check.
    if (interval.word == "semitone") {
      amount = n ? std::abs(*n) * 100.0 : 100.0;
    } else if (n && *n != 0.0 && std::abs(*n) < 13.0) {
      // A nonzero number below 13 is read as a count of intervals, so "2 octaves" gives 2400.
      amount = std::abs(*n) * interval.cents;
    } else {
      // With no number, a zero or a number of 13 or more, the interval counts once.
      amount = interval.cents;
    }
    break;
  }
  // A figure in cents overrides the interval found above, so "700 cents, a fifth" stays 700
  // instead of being scaled. Without a number, the word "cent" clears the amount. Text containing
  // "perfect" keeps its interval.
  if (t.find("cent") != std::string::npos && t.find("perfect") == std::string::npos) {
    amount = n ? std::optional(std::abs(*n)) : std::nullopt;
  }
  if (!amount || !(*amount > 0.0) || !std::isfinite(*amount)) return std::nullopt;
  return amount;
}

// A time in seconds over the stated range, starting `start` of the way up.
Control time_control(std::string_view name, std::string_view label, const FigureTimes& times, double start,
                     std::string note) {
  Control c = base(name, label, "s");
  c.min = times.min;
  c.max = times.max;
  // With a range of 1 s to 11 s and start 0.05, the default is 1 + 10 * 0.05 = 1.5 s. A start of
  // zero takes the minimum itself, without arithmetic.
  c.default_value = start == 0.0 ? c.min : c.min + (c.max - c.min) * start;
  c.range_from_manual = true;
  cite(c, times.pages, times.citation);
  c.note = std::move(note);
  return c;
}

// One row of the knob table. range_keys find the figures cited for the knob, position_keys find a
// stated knob position, and default_value applies unless takes_position is set and a position was
// found.
struct Knob {
  std::string_view name;
  std::string_view label;
  FigureKeys range_keys;
  FigureKeys position_keys;
  double default_value;
  bool takes_position;
};

// Builds a knob whose travel is 0 to 1 whatever the figures say. The figures supply the pages, the
// source text, the flags and possibly the default.
Control knob_control(const Figures& figures, const Knob& knob) {
  Control c = base(knob.name, knob.label, "0 to 1");
  c.min = 0.0;
  c.max = 1.0;
  const auto range = candidates(figures, knob.range_keys);
  const auto position = figure_knob_position(figures, knob.position_keys);
  for (const StatedFigure* figure : range) {
    c.pages.insert(c.pages.end(), figure->pages.begin(), figure->pages.end());
  }
  // The position's pages are listed even for a knob that does not take the position as its
  // default, such as resonance.
  if (position) c.pages.insert(c.pages.end(), position->pages.begin(), position->pages.end());
  sort_unique(c.pages);
  if (range.empty()) {
    c.source = "the manual model states no range for " + std::string(knob.label);
  } else {
    // All matching figures are quoted as "name = value", joined with "; ", so the source text
    // accounts for more than the first match.
    std::string stated;
    for (const StatedFigure* figure : range) {
      if (!stated.empty()) stated += "; ";
      stated += figure->name + " = " + figure->value;
    }
    c.source = "the manual model states " + stated + " for " + std::string(knob.label) +
               ", on page(s) " + pages_text(c.pages);
  }
  // One figure with a readable, finite range is enough to set the flag; min and max are not
  // changed by it.
  c.range_from_manual = std::ranges::any_of(range, [](const StatedFigure* figure) {
    return finite_range(figure->value).has_value();
  });
  if (knob.takes_position && position) {
    c.default_value = position->position;
    c.default_from_manual = true;
  } else {
    c.default_value = knob.default_value;
  }
  // The notes are chosen by control name, so renaming a row of the knob table also changes which
  // note it gets.
  if (knob.name == "cutoff") {
    c.note =
        "the manual prints CUTOFF FREQ but states no frequency range for it; the engine's range "
        "is its own (20 Hz to 16 kHz, mapped across the control's travel) and is labelled as "
        "modelled";
  } else if (knob.name == "resonance") {
    c.note =
        "the manual states the RES position as full clockwise for its adjustment procedure; the "
        "engine's range and its default are the engine's own and are labelled as modelled, and "
        "the stated position is in this parameter surface";
  } else {
    c.note = "the manual prints " + std::string(knob.label) +
             " but states no range for it; the engine's range is its own and is labelled as "
             "modelled";
  }
  return c;
}

}  // namespace

// Thirteen controls are present for any manual: tempo, tuning, the reference pitch, the gate,
// decay, steps, the six knobs and the waveform selector. The rest depend on a matching figure that
// can be read.
ManualControls manual_controls(const ManualModel& manual) {
  ManualControls result;
  result.figures = behaviour_parameter_value(manual);
  // A reference into the result. The lookups below hand out pointers to figures, so the vector
  // must not grow or be reordered while the controls are being built.
  const Figures& figures = result.figures;
  // Every control below tries its keys against every figure.
  const FigureSlugScope slugs(figures);
  std::vector<Control>& out = result.controls;

  {
    Control c = base("tempo", "TEMPO", "quarter notes per minute");
    if (const auto r = figure_range(figures, {"tempo"}, {"quarter", "bpm"})) {
      c.min = r->min;
      c.max = r->max;
      c.range_from_manual = true;
      cite(c, r->pages, r->citation);
    } else {
      c.min = 40.0;
      c.max = 300.0;
      c.source = "no tempo range found in the manual model";
    }
    // Computed after both branches, so it also holds for the fallback: 40 to 300 gives 170.
    c.default_value = (c.min + c.max) / 2.0;
    c.note =
        "the manual states the range but no default value; the engine starts the knob at the "
        "middle of the stated range";
    out.push_back(std::move(c));
  }
  {
    Control c = base("tuning", "TUNING", "cents");
    double x = 700.0;
    // A number is enough here, since the range is symmetric: a stated 700 becomes -700 to 700. The
    // sign is dropped so that min cannot end up above max.
    if (const auto n = figure_number(figures, {"tuning range", "master tune range", "tuning"},
                                     {"cent", "semitone"})) {
      x = std::abs(n->value);
      // figure_number hands back pages, value and citation, so the unit is looked for in the
      // citation. A stated 7 semitones becomes 700 cents.
      if (ascii_lower(n->citation).find("semitone") != std::string::npos) x *= 100.0;
      c.range_from_manual = true;
      cite(c, n->pages, n->citation);
    } else {
      c.source = "no tuning range found in the manual model";
    }
    c.min = -x;
    c.max = x;
    c.note =
        "the manual states the range around the tuned note; it states no centre value, so the "
        "engine starts the knob at the centre of the stated range";
    out.push_back(std::move(c));
  }
  {
    Control c = base("reference_pitch", "PITCH REFERENCE", "Hz");
    c.min = 20.0;
    c.max = 2000.0;
    if (const auto n =
            figure_number(figures, {"reference frequency", "tuning reference"}, {"hz"})) {
      // Only the default comes from the manual, so default_from_manual is set and
      // range_from_manual is left alone. The gate pulse width below follows the same pattern.
      c.default_value = n->value;
      c.default_from_manual = true;
      cite(c, n->pages, n->citation);
    } else {
      c.default_value = 110.0;
      c.source = "no pitch reference found in the manual model";
    }
    c.note =
        "the manual states the pitch its A key sounds and does not state a range for it; the "
        "engine's range is its own and only the stated value is used";
    out.push_back(std::move(c));
  }
  {
    Control c = base("gate_pulse_width", "GATE PULSE WIDTH", "ms");
    c.min = 0.001;
    c.max = 200.0;
    if (const auto n = figure_number(figures, {"pulse width for key", "key pulse width"}, {"ms"})) {
      c.default_value = n->value;
      c.default_from_manual = true;
      cite(c, n->pages, n->citation);
    } else {
      c.default_value = 9.0;
      c.source = "no gate pulse width found in the manual model";
    }
    c.note =
        "the manual draws the gate's pulse width; the engine's range is its own and the engine "
        "uses the stated width as the envelope's attack time, which the manual does not state";
    out.push_back(std::move(c));
  }
  {
    Control c = base("decay", "DECAY", "s");
    if (const auto t = figure_times(figures, {"decay"})) {
      c.min = t->min;
      c.max = t->max;
      c.range_from_manual = true;
      cite(c, t->pages, t->citation);
    } else {
      c.min = 0.2;
      c.max = 2.5;
      c.source = "no decay time found in the manual model";
    }
    // The position is a fraction of the travel, so this must come after min and max are settled. A
    // centred knob over the fallback range gives 0.2 + 2.3 * 0.5 = 1.35 s.
    if (const auto p = figure_knob_position(figures, {"decay position", "decay"})) {
      c.default_value = c.min + (c.max - c.min) * p->position;
      c.default_from_manual = true;
    } else {
      c.default_value = c.max;
    }
    c.note =
        "the manual states the decay curve's end points and the two decay times; it states the "
        "control's position only for the adjustment procedure";
    out.push_back(std::move(c));
  }
  if (const auto t = figure_times(figures, {"attack time", "attack"})) {
    out.push_back(time_control("attack", "ATTACK", *t, 0.0,
                               "the manual states the attack time's range and no default; the engine "
                               "starts the knob at the shortest stated attack"));
  }
  // Takes the first figure that is both a percentage and a readable range. Others are passed over,
  // and the break keeps a second match from adding another sustain control.
  for (const StatedFigure* figure : candidates(figures, {"sustain level"})) {
    const std::string unit = figure->unit.value_or("");
    // The percent mark may stand in the value or the unit, or be spelled out in the unit.
    const bool percent = figure->value.find('%') != std::string::npos ||
                         unit.find('%') != std::string::npos ||
                         ascii_lower(unit).find("percent") != std::string::npos;
    if (!percent) continue;
    const auto r = finite_range(figure->value);
    if (!r) continue;
    Control c = base("sustain", "SUSTAIN", "0 to 1");
    // Percent becomes a share of the peak, so "20 to 80%" gives 0.2 to 0.8. The clamp holds
    // figures above 100 or below 0 inside the control's unit.
    c.min = std::clamp(r->first / 100.0, 0.0, 1.0);
    c.max = std::clamp(r->second / 100.0, 0.0, 1.0);
    c.default_value = c.max;
    c.range_from_manual = true;
    cite(c, figure->pages, manual_citation(*figure));
    c.note =
        "the manual states the sustain level's range as a share of the contour's peak and no "
        "default; the engine starts the knob at the top of the range, a held note that holds";
    out.push_back(std::move(c));
    break;
  }
  if (const auto t = figure_times(figures, {"release time", "release"})) {
    out.push_back(time_control("release", "RELEASE", *t, 0.05,
                               "the manual states the release time's range and no default; the engine "
                               "starts the knob a twentieth of the way up it, its own choice"));
  }
  const FigureKeys rate_keys = {"oscillator rate", "modulation rate", "lfo rate"};
  if (const auto r = figure_range(figures, rate_keys, {"hz"})) {
    Control rate = base("lfo_rate", "MODULATION RATE", "Hz");
    // The floor keeps the minimum above zero, without which the geometric mean below would be
    // zero. The larger floor for max leaves some travel even for a stated range of 0 to 0.
    rate.min = std::max(r->min, 0.001);
    rate.max = std::max(r->max, 0.002);
    // For 0.1 to 10 Hz this gives 1 Hz, where the arithmetic middle would be about 5 Hz.
    rate.default_value = std::sqrt(rate.min * rate.max);
    rate.range_from_manual = true;
    cite(rate, r->pages, r->citation);
    rate.note =
        "the manual states the modulation oscillator's rate range and no default; the engine "
        "starts the knob at the geometric middle of the range";
    // Offered only together with the rate, whose citation it shares. Its range is not flagged as
    // the manual's.
    Control depth = base("lfo_depth", "MODULATION AMOUNT", "0 to 1");
    depth.min = 0.0;
    depth.max = 1.0;
    cite(depth, r->pages, r->citation);
    depth.note =
        "the manual states the amount of modulation as variable and gives no range; the engine's "
        "range is its own (up to half a semitone of pitch at full) and is labelled as modelled";
    out.push_back(std::move(rate));
    out.push_back(std::move(depth));
  }
  // The figure only decides whether the control exists and what it cites; the range of 1 to 8 is
  // fixed here.
  if (const StatedFigure* figure =
          first_passing(figures, {"keyboard"}, behaviour_filter_polyphonic)) {
    Control c = base("voices", "VOICES", "voices");
    c.min = 1.0;
    c.max = 8.0;
    c.default_value = 8.0;
    cite(c, figure->pages, manual_citation(*figure));
    c.note =
        "the manual states the keyboard is polyphonic and gives no voice count (every key of a "
        "divider organ sounds); the engine's ceiling of eight voices is its own and is labelled "
        "as modelled";
    out.push_back(std::move(c));
  }
  if (const StatedFigure* figure = first_passing(figures, {"articulator modes", "modes"},
                                                 behaviour_filter_articulator)) {
    std::vector<std::string> items;
    if (auto c = positions_control("articulator_mode", "ARTICULATOR MODE", *figure, items)) {
      c->note = "the manual names the modes " + items_text(items) +
                ": in the first a new key terminates the notes already released, in the second "
                "they decay on; the engine starts on the first";
      out.push_back(std::move(*c));
    }
  }
  // Needs only a figure matching the rate keys, not a readable range in Hz, so mode and delay can
  // be offered where the rate control above was left out.
  if (const auto rates = candidates(figures, rate_keys); !rates.empty()) {
    const std::string& behaviour = rates.front()->behaviour;
    const auto named_behaviour = [&](FigureRefs& rest) {
      return behaviour_filter_named(rest, behaviour);
    };
    if (const StatedFigure* figure =
            first_passing(figures, {"mode positions", "destinations"}, named_behaviour)) {
      std::vector<std::string> items;
      if (auto c = positions_control("lfo_destination", "MODULATION MODE", *figure, items)) {
        const auto pitch = std::ranges::find_if(items, [](const std::string& item) {
          const std::string lower = ascii_lower(item);
          return lower.find("fm") != std::string::npos ||
                 lower.find("pitch") != std::string::npos ||
                 lower.find("osc") != std::string::npos;
        });
        // With the items FILTER, FM, OFF the default is 1. If no name contains "fm", "pitch" or
        // "osc", the last position is used; the list has at least two items, so the index is
        // valid.
        c->default_value = static_cast<double>(
            pitch != items.end() ? pitch - items.begin() : std::ptrdiff_t(items.size()) - 1);
        // The voices read the position names back out of this note, after
        // "positions ".
        c->note = "the manual names the modulation's positions " + items_text(items) +
                  "; a position named for the filter moves the cutoff, one named FM or for the "
                  "pitch moves the pitch, OFF moves nothing; the engine starts on the pitch, its "
                  "own choice";
        out.push_back(std::move(*c));
      }
    }
    if (const auto t = figure_times(figures, {"modulation delay"})) {
      out.push_back(time_control("lfo_delay", "MODULATION DELAY", *t, 0.0,
                                 "the manual states how long after a key the modulation builds; the "
                                 "engine ramps the depth from nothing to full over that time and starts "
                                 "the knob at the shortest"));
    }
  }
  if (const StatedFigure* figure =
          first_passing(figures, {"equalization modes", "filter modes", "filter mode"},
                        behaviour_filter_and)) {
    std::vector<std::string> items;
    if (auto c = positions_control("filter_mode", "FILTER MODE", *figure, items)) {
      c->note = "the manual names the modes " + items_text(items) +
                "; the engine's one filter takes them as low-, band- and high-pass in that order "
                "and starts on the first";
      out.push_back(std::move(*c));
    }
  }
  if (const auto bends =
          candidates(figures, {"pitch wheel range", "pitch bend range", "bend range"});
      !bends.empty()) {
    // Only the first matching figure is read. If it gives no amount, the control is left out and
    // later matches are not tried.
    if (const auto amount = pitch_bend_amount(*bends.front())) {
      Control c = base("pitch_bend", "PITCH WHEEL", "cents");
      c.min = -*amount;
      c.max = *amount;
      c.range_from_manual = true;
      cite(c, bends.front()->pages, manual_citation(*bends.front()));
      c.note =
          "the manual states the wheel's range; the engine bends the pitch by the wheel's "
          "position and does not spring it back";
      out.push_back(std::move(c));
    }
  }
  // Footages are counted by their apostrophes, so 16', 8', 4' counts as three.
  if (const auto footages = candidates(figures, {"footage"}); !footages.empty()) {
    std::size_t marks = 0;
    for (const StatedFigure* figure : footages) {
      // The largest count in a single figure is kept, not the sum, so a list stated twice does not
      // double the range.
      marks = std::max(marks, static_cast<std::size_t>(std::ranges::count(figure->value, '\'')));
    }
    if (marks >= 2) {
      const double count = static_cast<double>(marks);
      // Four footages give h = 1 and a range of -1 to 2; five give h = 2 and -2 to 2. An even
      // count has its extra octave at the top.
      const double h = std::floor((count - 1.0) / 2.0);
      Control c = base("octave", "RANGE", "octaves");
      c.min = -h;
      c.max = count - 1.0 - h;
      c.range_from_manual = true;
      for (const StatedFigure* figure : footages) {
        c.pages.insert(c.pages.end(), figure->pages.begin(), figure->pages.end());
      }
      sort_unique(c.pages);
      c.source = manual_citation(*footages.front());
      c.note = "the manual states " + number_text(count) +
               " footages; the engine offers them as octaves around the middle one and starts "
               "there";
      out.push_back(std::move(c));
    }
  }
  {
    Control c = base("steps_per_measure", "STEPS PER MEASURE", "steps");
    // The empty unit list accepts a figure with any unit or none.
    if (const auto r = figure_range(figures, {"steps per measure"}, {})) {
      c.min = r->min;
      c.max = r->max;
      c.range_from_manual = true;
      cite(c, r->pages, r->citation);
    } else {
      c.min = 1.0;
      c.max = 16.0;
      c.source = "no step count found in the manual model";
    }
    c.default_value = c.max;
    c.note =
        "the manual states the range of steps per measure; the engine renders the top of the "
        "range and says so";
    out.push_back(std::move(c));
  }
  static const Knob kKnobs[] = {
      {"cutoff", "CUTOFF FREQ", {"cutoff", "cofreq", "cutofffreqposition"},
       {"cutoff freq position", "cutoff freq"}, 0.5, true},
      {"resonance", "RESONANCE", {"resonance", "resposition"},
       {"res position", "resonance position"}, 0.0, false},
      {"env_mod", "ENV MOD", {"envmod", "envmodposition"}, {"env mod", "env mod position"}, 0.0,
       true},
      {"accent", "ACCENT", {"accent", "accposition"}, {"acc position", "accent position"}, 0.0,
       true},
      {"volume", "VOLUME", {"volume"}, {"volume position"}, 1.0, false},
      {"width", "WIDTH", {"width"}, {"width position"}, 0.5, true},
  };
  for (const Knob& knob : kKnobs) out.push_back(knob_control(figures, knob));
  {
    Control c = base("waveform_position", "WAVE FORM", "positions");
    if (const auto n = figure_number(
            figures, {"waveform switch positions", "wave form selector positions"}, {})) {
      // Positions count from zero, so a stated 4 gives a maximum of 3. The lower bound keeps a
      // stated zero from making it negative.
      c.max = std::max(n->value - 1.0, 0.0);
      c.range_from_manual = true;
      cite(c, n->pages, n->citation);
    } else {
      c.max = 2.0;
      c.source = "no waveform position count found in the manual model";
    }
    c.note =
        "the manual states how many positions the selector has and draws their glyphs without "
        "naming them; the engine names its own three shapes";
    out.push_back(std::move(c));
  }
  return result;
}

}  // namespace engine
