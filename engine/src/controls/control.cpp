/*
 * Builds control records, finds them again and reads their values. The builders intern the name,
 * fill in the numbers and set a source and a note about where the range comes from. The
 * rule-driven builder looks up a stated figure, derives a span from it and falls back to the
 * modelled row when the figure gives none. Slug matching, used to select figures by key, can draw
 * on a per-thread cache that lasts as long as a scope object. The name table is shared by the
 * whole process and is reached through its lock.
 */
#include "engine/src/controls/control.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <unordered_set>

#include "common/poison_mutex.h"
#include "engine/src/controls/manual_figures.h"
#include "engine/src/controls/manual_text.h"
#include "engine/src/controls/stated_figures.h"
#include "engine/src/documents/name_helpers.h"

namespace engine {

using figure_text::ascii_lower;
using figure_text::number_text;
using figure_text::pages_text;
using figure_text::slugify;

namespace {

std::string no_found(std::string_view what) {
  return "no " + std::string(what) + " found in the manual model";
}

std::string joined(std::string_view a, std::string_view b) {
  return std::string(a) + "; " + std::string(b);
}

// NaN is tested by name because min > max is false when either side is NaN. Equal ends pass, and
// so do infinite ones, so a caller that needs a finite span has to test for that itself.
std::expected<void, ControlError> check_range(double min, double max) {
  if (std::isnan(min) || std::isnan(max) || min > max) {
    return std::unexpected(ControlError{"the range " + number_text(min) + " to " +
                                        number_text(max) +
                                        " is not an ordered pair of numbers"});
  }
  return {};
}

}  // namespace

// A function-local static is made on first use, so a control built during another file's static
// initialisation still finds a constructed table.
ControlNameTable& control_name_table() {
  static ControlNameTable table;
  return table;
}

std::string_view intern_control_name(std::string_view name) {
  // Insert-only: a failed insert leaves the set as it was, so a poisoned
  // lock still guards a whole table and is not acted on. Stopping there
  // instead would end every later design's instantiation for one failure.
  auto guard = control_name_table().lock();
  // The lookup by view comes first so that a string is allocated only for a new name. The view
  // returned points into the set's own node, not at the caller's text, which is why it stays valid
  // after the guard is released.
  auto found = guard->find(name);
  if (found == guard->end()) found = guard->emplace(name).first;
  return *found;
}

namespace {

// The fields every constructor sets the same way.
Control basic_control(std::string_view name, std::string_view label, double min, double max,
                      double default_value, std::string_view unit) {
  // Pages stay empty and both from-manual flags stay false, so a builder that cites the manual has
  // to set them afterwards. The range is not checked and the default is not clamped.
  Control c;
  c.name = intern_control_name(name);
  c.label = label;
  c.min = min;
  c.max = max;
  c.default_value = default_value;
  c.unit = unit;
  return c;
}

}  // namespace

Control Control::make(std::string_view provenance, std::string_view name, std::string_view label,
                      double min, double max, double default_value, std::string_view unit,
                      std::string_view help) {
  Control c = basic_control(name, label, min, max, default_value, unit);
  c.source = no_found(label);
  c.note = joined(provenance, help);
  return c;
}

Control Control::with_note(std::string name, std::string label, double min, double max,
                           double default_value, std::string_view unit, std::string note) {
  Control c = basic_control(name, label, min, max, default_value, unit);
  c.source = no_found(label);
  c.note = std::move(note);
  return c;
}

// Group key "vcf" and item key "cut" give the name "vcf_cut". The joined key is a temporary, which
// is allowed because interning copies it. The label keeps its case, while the source text uses the
// lower-case form.
Control Control::grouped(std::string_view group_key, std::string_view group_label,
                         std::string_view item_key, std::string_view item_label, double min,
                         double max, double default_value, std::string_view unit,
                         std::string_view provenance, std::string_view help) {
  Control c;
  c.name = intern_control_name(std::string(group_key) + "_" + std::string(item_key));
  c.label = std::string(group_label) + " " + std::string(item_label);
  c.min = min;
  c.max = max;
  c.default_value = default_value;
  c.unit = unit;
  c.source = no_found(ascii_lower(group_label) + " " + ascii_lower(item_label));
  c.note = joined(provenance, help);
  return c;
}

// Pages, source, note and the from-manual flag are taken on trust from the caller and are not
// compared with one another, and the range is stored unchecked.
Control Control::from_stated(std::string name, std::string label, double min, double max,
                             double default_value, std::string_view unit, PageList pages,
                             std::string note, bool range_from_manual, std::string source) {
  Control c = basic_control(name, label, min, max, default_value, unit);
  c.pages = std::move(pages);
  c.source = std::move(source);
  c.note = std::move(note);
  c.range_from_manual = range_from_manual;
  return c;
}

std::expected<Control, ControlError> Control::from_stated_figure(const ControlFields& fields,
                                                                 const StatedFigure& figure,
                                                                 double min, double max,
                                                                 bool range_from_manual,
                                                                 std::string reason) {
  // This check has to come before the clamp below, because std::clamp is undefined when min is
  // above max.
  if (auto ok = check_range(min, max); !ok) return std::unexpected(ok.error());
  Control c;
  c.name = intern_control_name(fields.name);
  c.label = fields.label;
  c.min = min;
  c.max = max;
  // A default of 5 in a range of 0 to 3 is stored as 3, so the control starts inside the range the
  // figure gives.
  c.default_value = std::clamp(fields.default_value, min, max);
  c.unit = fields.unit;
  c.pages = figure.pages;
  c.source = manual_citation(figure);
  c.note = "the manual says " + figure.name + " is " + figure.value + " (page " +
           pages_text(figure.pages) + "); " + reason + "; the starting value is the engine's own; " +
           std::string(fields.help);
  c.range_from_manual = range_from_manual;
  return c;
}

std::expected<Control, ControlError> Control::from_stated_range(
    std::string_view provenance, std::string_view name, std::string_view label,
    const std::optional<StatedFigure>& figure,
    const std::optional<std::pair<double, double>>& range, double default_value,
    std::string_view unit, std::string_view help) {
  // Both parts are needed to cite the manual. A range without a figure is still used for the ends,
  // but as the engine's own and without the check or the clamp; with no range the control runs
  // from 0 to 1.
  if (!figure || !range) {
    return make(provenance, name, label, range ? range->first : 0.0, range ? range->second : 1.0,
                default_value, unit, help);
  }
  const auto [min, max] = *range;
  if (auto ok = check_range(min, max); !ok) return std::unexpected(ok.error());
  Control c;
  c.name = intern_control_name(name);
  c.label = label;
  c.min = min;
  c.max = max;
  c.default_value = std::clamp(default_value, min, max);
  c.unit = unit;
  c.pages = figure->pages;
  c.source = manual_citation(*figure);
  c.note = "the manual states the range and no starting value; " + std::string(help);
  c.range_from_manual = true;
  return c;
}

// When a stated range is present it replaces min and max entirely, and the two arguments serve
// only as the fallback. The default is the engine's in both cases, and the note says so.
Control Control::from_cited_range(std::string_view name, std::string_view label,
                                  const std::optional<StatedRange>& range, double min, double max,
                                  double default_value, std::string_view unit,
                                  std::string_view help, std::string_view term) {
  Control c;
  c.name = intern_control_name(name);
  c.label = label;
  c.default_value = default_value;
  c.unit = unit;
  if (range) {
    c.min = range->min;
    c.max = range->max;
    c.pages = range->pages;
    c.source = range->citation;
    c.note = std::string(help) + "; the range is the manual's (page(s) " +
             pages_text(range->pages) +
             "); the manual states no starting value, so the engine starts it at " +
             number_text(default_value) + ", the patch the drawing prints";
    c.range_from_manual = true;
  } else {
    c.min = min;
    c.max = max;
    c.source = no_found(term);
    c.note = std::string(help) + "; the engine's own range (" + number_text(min) + " to " +
             number_text(max) + ") and starting value: no " + std::string(term) +
             " was found in the manual model";
  }
  return c;
}

Control Control::from_manual_block(const ManualModel& manual, std::string_view name,
                                   std::string_view label, double min, double max,
                                   double default_value, std::string_view unit,
                                   std::optional<std::string_view> unknown,
                                   std::string_view help) {
  Control c = basic_control(name, label, min, max, default_value, unit);
  std::string provenance;
  bool found = false;
  if (unknown) {
    // An unknown that the model does not list leaves found false, so it ends with the same texts
    // as a call that names no unknown.
    if (auto entry = manual_block_named(manual.unknowns, *unknown)) {
      c.pages = std::move(entry->pages);
      // The citation reads the pages from c, because entry->pages may have been moved from on the
      // line above.
      c.source = "the model lists \"" + entry->name + "\" among its unknowns, page(s) " +
                 pages_text(c.pages);
      provenance = "the engine's own: the service notes list this span among their unknowns (\"" +
                   entry->name + "\")";
      found = true;
    }
  }
  if (!found) {
    c.source = no_found(label);
    provenance = "the engine's own: the service notes state no " + std::string(label) +
                 "; the range and the starting value are modelled";
  }
  // The help comes first here, the reverse of the order that make uses.
  c.note = joined(help, provenance);
  return c;
}

Control Control::from_block_id(const std::vector<ModelBlock>& blocks, std::string name,
                               std::string label, double min, double max, double default_value,
                               std::string_view unit, std::string_view block_id,
                               std::string note) {
  Control c = basic_control(name, label, min, max, default_value, unit);
  c.note = std::move(note);
  // An empty id and an id that is not found give different source texts: the first says the model
  // names no such block, the second that the search found nothing.
  if (block_id.empty()) {
    c.source = "the model names no " + ascii_lower(label) +
               " among its blocks; the function and its range are the engine's own";
  } else {
    // The first block of that id stands for it; one without pages cites
    // nothing, so it counts as not found.
    const auto block = std::ranges::find(blocks, block_id, &ModelBlock::id);
    if (block != blocks.end() && !block->pages.empty()) {
      c.pages = block->pages;
      c.source = "the model's block " + block->id + " names the function (page " +
                 pages_text(block->pages) + "); it states no range for it";
    } else {
      c.source = no_found(ascii_lower(label));
    }
  }
  return c;
}

Control Control::from_vector_block(const std::vector<ModelBlock>& blocks, std::string name,
                                   std::string label, double min, double max,
                                   double default_value, std::string_view unit, std::string note,
                                   const VectorBlockOf& vector_block_of) {
  Control c = basic_control(name, label, min, max, default_value, unit);
  c.note = std::move(note);
  std::optional<VectorBlockRef> ref;
  // Calling an empty std::function throws, so a missing lookup is treated like one that knows no
  // block for the name.
  if (vector_block_of) ref = vector_block_of(c.name);
  // Without a reference the search result is the end iterator, so the branch below runs only when
  // ref holds a value and may dereference it unchecked.
  const auto block =
      ref ? std::ranges::find(blocks, ref->block_id, &ModelBlock::id) : blocks.end();
  if (block != blocks.end()) {
    c.pages = block->pages;
    // The companion has to run before the source is written, so that the citation lists the other
    // blocks' pages as well. Unlike from_block_id, this builder accepts a block that has no pages.
    if (ref->extra_pages) ref->extra_pages(blocks, c.pages);
    c.source = "the model's block " + ref->block_id + " names " + ref->function_word + " (pages " +
               pages_text(c.pages) + "); it states no range for it";
  } else {
    c.source = no_found(label);
  }
  return c;
}

void push_vector_rows(std::vector<Control>& list, const std::vector<ModelBlock>& blocks,
                      std::string_view provenance, std::span<const ControlRow> rows,
                      const VectorBlockOf& vector_block_of) {
  // Rows are appended in table order and entries already in the list are kept.
  for (const ControlRow& row : rows) {
    list.push_back(Control::from_vector_block(
        blocks, std::string(row.name), std::string(row.label), row.min, row.max,
        row.default_value, row.unit, joined(provenance, row.help), vector_block_of));
  }
}

namespace {

// The two numbers of a "a ~ b" value, each the first of its side; a side
// too large to hold states no range.
std::optional<std::pair<double, double>> tilde_pair(std::string_view value) {
  const std::size_t at = value.find('~');
  if (at == std::string_view::npos) return std::nullopt;
  const auto a = first_number(value.substr(0, at));
  const auto b = first_number(value.substr(at + 1));
  if (!a || !b || !std::isfinite(*a) || !std::isfinite(*b)) return std::nullopt;
  return std::pair{*a, *b};
}

// A stated number that can bound a range.
std::optional<double> finite_number(std::string_view text) {
  const auto n = first_number(text);
  if (!n || !std::isfinite(*n)) return std::nullopt;
  return n;
}

}  // namespace

std::expected<Control, ControlError> Control::from_range_rule(
    const RangeRuleContext& context, std::string name, std::string label, double min,
    double max, double default_value, std::string_view unit, const RangeRule& rule,
    std::string help) {
  // The fallback shared by the rules: the row's own numbers, no pages and no claim on the manual.
  // It goes through make, which checks nothing and so cannot fail.
  const auto modelled = [&] {
    return make(context.modelled_provenance, name, label, min, max, default_value, unit, help);
  };
  // These are views of the by-value parameters, which outlive the lambdas that use them. The order
  // follows the declaration of ControlFields.
  const ControlFields fields{name, label, default_value, unit, help};
  const auto figure_for = [&](std::string_view key) {
    return manual_record_matching(context.figures, key);
  };
  using Result = std::expected<Control, ControlError>;
  // A figure whose span would not be finite (a number too long for a
  // double, or one that overflows once scaled) or whose top would fall
  // below its bottom states no range the voices can use: the row keeps its
  // own, as if the manual were silent.
  const auto stated = [&](const StatedFigure& figure, double lo, double hi, bool range_from_manual,
                          std::string reason) -> Result {
    // Testing here what check_range would refuse is what keeps an error from reaching the caller.
    // NaN fails isfinite, so it is caught too.
    if (!std::isfinite(lo) || !std::isfinite(hi) || hi < lo) return modelled();
    return from_stated_figure(fields, figure, lo, hi, range_from_manual, std::move(reason));
  };
  // The explicit Result type lets the branches return either a plain Control or an expected one,
  // since std::visit needs a single return type.
  return std::visit(
      [&](const auto& r) -> Result {
        using R = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<R, range_rule::StudyDrawn>) {
          return make(context.study_provenance, name, label, min, max, default_value, unit, help);
        } else if constexpr (std::is_same_v<R, range_rule::Modelled>) {
          return modelled();
        } else if constexpr (std::is_same_v<R, range_rule::Tilde>) {
          const auto figure = figure_for(r.key);
          if (!figure) return modelled();
          const auto pair = tilde_pair(figure->value);
          if (!pair) return modelled();
          // The ends are sorted before scaling: "8 ~ 2" with a scale of 0.5 gives 1 to 4. A
          // negative scale would turn them round again, and stated then answers with the modelled
          // row.
          return stated(*figure, r.scale * std::min(pair->first, pair->second),
                        r.scale * std::max(pair->first, pair->second), true, "its range is the manual's");
        } else if constexpr (std::is_same_v<R, range_rule::Symmetric>) {
          const auto figure = figure_for(r.key);
          const auto n = figure ? finite_number(figure->value) : std::nullopt;
          if (!n) return modelled();
          // The sign of the figure does not matter: 7 or -7 with a scale of 100 gives -700 to 700.
          return stated(*figure, -std::abs(*n) * r.scale, std::abs(*n) * r.scale, true,
                        "its range is the manual's");
        } else if constexpr (std::is_same_v<R, range_rule::UpperOnly>) {
          const auto figure = figure_for(r.key);
          const auto n = figure ? finite_number(figure->value) : std::nullopt;
          if (!n) return modelled();
          // Only the stated top is scaled; min is the row's own and is used as it stands. With min
          // 0, a figure of 10 and a scale of 2 the range is 0 to 20, while a min of 25 would lie
          // above that top and give the modelled row.
          return stated(*figure, min, r.scale * std::abs(*n), true,
                        "its greatest is the manual's and its least the engine's own");
        } else if constexpr (std::is_same_v<R, range_rule::Steps>) {
          const auto range_figure = figure_for(r.range_key);
          const auto steps_figure = figure_for(r.steps_key);
          // The range figure must read as a pair, but its numbers are not used: the ends come from
          // the step count, and this figure supplies the citation.
          if (!range_figure || !steps_figure || !tilde_pair(range_figure->value)) {
            return modelled();
          }
          const auto s = finite_number(steps_figure->value);
          // Below two steps there is no range to centre on zero: a count of 0 would make k equal
          // to -1 and turn the ends round.
          if (!s || !(*s >= 2.0)) return modelled();
          // The steps are spread evenly about zero. 25 steps give k = 12 and a range of -12 to 12;
          // an even count rounds down, so 24 steps give 11.5 and then -11 to 11.
          const double k = std::floor((*s - 1.0) * 0.5);
          auto control = stated(*range_figure, -k, k, true,
                                "its range is the manual's, " + number_text(*s) + " steps (" +
                                    steps_figure->name + " on page " +
                                    pages_text(steps_figure->pages) + ")");
          // Two figures stand behind this range, so the pages of the second are added without
          // repeats: pages 12 and then 12, 14 become 12, 14. A modelled row cites nothing and must
          // not gain pages.
          if (control && control->range_from_manual) {
            for (const std::uint32_t page : steps_figure->pages) {
              if (std::ranges::find(control->pages, page) == control->pages.end()) {
                control->pages.push_back(page);
              }
            }
          }
          return control;
        } else if constexpr (std::is_same_v<R, range_rule::Positions>) {
          const auto figure = figure_for(r.key);
          if (!figure) return modelled();
          const double c = static_cast<double>(count_listed_items(figure->value));
          // A row from 0 to 3 has four positions, so a figure that lists four items confirms it.
          // With any other count the figure is still cited and the row keeps its range, but the
          // range is not marked as the manual's.
          if (max - min + 1.0 == c) {
            return stated(*figure, min, max, true, "the positions are the manual's");
          }
          return stated(*figure, min, max, false,
                        "the manual's positions are not the ones the engine realises, so the range "
                        "is the engine's own");
        } else {
          // A rule type added to the variant without a branch of its own stops the build here
          // instead of being treated as a switch.
          static_assert(std::is_same_v<R, range_rule::Switches>);
          const auto figure = figure_for(r.key);
          if (!figure) return modelled();
          return stated(*figure, min, max, false,
                        "the manual names what the control switches and no range for it, so the "
                        "range is the engine's own");
        }
      },
      rule);
}

// The answer points into the caller's list and is valid only while that list is neither destroyed
// nor reallocated. With duplicate names the earliest entry wins.
const Control* find_control(std::span<const Control> controls, std::string_view name) {
  const auto control = std::ranges::find_if(controls, [&](const Control& c) { return c.name == name; });
  return control == controls.end() ? nullptr : &*control;
}

double control_value(std::span<const Control> controls, std::string_view name,
                     const ControlValues& values) {
  return control_value(find_control(controls, name), name, values);
}

double control_value(const Control* control, std::string_view name, const ControlValues& values) {
  if (control == nullptr) return 0.0;
  // This skips hashing the name when the user has changed nothing.
  if (values.empty()) return control->default_value;
  const auto value = values.find(name);
  // A NaN or infinite override is ignored, not clamped. The default is returned as stored, so one
  // that lies outside the range stays outside.
  if (value == values.end() || !std::isfinite(value->second)) return control->default_value;
  // Written out rather than std::clamp, which is undefined for an inverted
  // range; such a control then yields its max for anything above its min.
  double v = value->second;
  if (v < control->min) v = control->min;
  if (v > control->max) v = control->max;
  return v;
}

std::string manual_citation(const StatedFigure& figure) {
  std::string out = "manual-model/model.json \u2014 behaviour \"" + figure.behaviour + "\"";
  // Block and unit are left out when absent. A figure "cutoff" of "20" with unit "Hz" in block
  // "vcf" reads: (block "vcf") parameter "cutoff" = 20 Hz, followed by its pages.
  if (!figure.block.empty()) out += " (block \"" + figure.block + "\")";
  out += " parameter \"" + figure.name + "\" = " + figure.value;
  if (figure.unit) out += " " + *figure.unit;
  out += ", page(s) " + pages_text(figure.pages);
  return out;
}

// A key matches anywhere inside the lowered name, so "cut" finds "Filter Cutoff". List order
// decides between several matches, a key with a capital letter finds nothing, and an empty key
// takes the first figure. The caller gets a copy.
std::optional<StatedFigure> manual_record_named(std::span<const StatedFigure> figures,
                                                std::string_view key) {
  for (const StatedFigure& figure : figures) {
    if (ascii_lower(figure.name).find(key) != std::string::npos) return figure;
  }
  return std::nullopt;
}

std::optional<StatedFigure> manual_record_matching(std::span<const StatedFigure> figures,
                                                   std::string_view key) {
  return manual_record_named(figures, ascii_lower(key));
}

namespace {

// A slug made in place: the designs are bound by matching every stated
// figure against the keys of every control table row, and a heap string per
// slug made that the larger part of building a design. Longer texts spill
// into a string.
class SlugText {
 public:
  explicit SlugText(std::string_view text) {
    // Counts the kept characters over the whole text, including those that went to the spill
    // string, so it also tells which of the two stores holds the slug.
    std::size_t n = 0;
    for (const char c : text) {
      const char kept = engine::slug_char(c);
      if (kept == 0) continue;
      // Reached once, at the 97th kept character: the 96 in the buffer are copied out so that the
      // spill string holds the slug from its start. Later characters take the branch below.
      if (n == buffer_.size()) {
        spill_.assign(buffer_.data(), n);
        spill_.push_back(kept);
        ++n;
        continue;
      }
      if (n > buffer_.size()) {
        spill_.push_back(kept);
      } else {
        buffer_[n] = kept;
      }
      ++n;
    }
    // The view is made only after the loop, because a growing spill string may move its
    // characters. The buffer is never initialised, so the view must cover just the first n.
    view_ = n > buffer_.size() ? std::string_view(spill_) : std::string_view(buffer_.data(), n);
  }
  // A copy's view would still point into the buffer of the original, so copying is ruled out.
  SlugText(const SlugText&) = delete;
  SlugText& operator=(const SlugText&) = delete;
  std::string_view view() const { return view_; }

 private:
  std::array<char, 96> buffer_;
  std::string spill_;
  std::string_view view_;
};

}  // namespace

std::vector<std::string> figure_key_slugs(std::span<const std::string_view> keys) {
  std::vector<std::string> slugs;
  slugs.reserve(keys.size());
  // The temporary slug lives until the end of the statement, long enough for the new string to
  // copy its characters.
  for (const std::string_view key : keys) slugs.emplace_back(SlugText(key).view());
  return slugs;
}

namespace {

bool unit_rules_out(const StatedFigure& figure) {
  if (!figure.unit) return false;
  // The unit is searched as a slug, so characters that slug_char drops cannot split the two words
  // looked for.
  const SlugText unit(*figure.unit);
  return unit.view().find("serialnumber") != std::string_view::npos ||
         unit.view().find("assemblynumber") != std::string_view::npos;
}

// One key found anywhere in the name is enough. An empty list of keys matches nothing, whereas an
// empty slug is found in every name.
bool slug_holds_a_key(std::string_view name, std::span<const std::string> key_slugs) {
  return std::ranges::any_of(key_slugs,
                             [&](const std::string& slug) { return name.find(slug) != std::string_view::npos; });
}

// The innermost scope of this thread, or null. Other threads do not see it and make their slugs at
// each call.
thread_local FigureSlugScope* t_figure_slugs = nullptr;

}  // namespace

FigureSlugScope::FigureSlugScope(std::span<const StatedFigure> figures)
    : figures_(figures), outer_(t_figure_slugs) {
  // Both lists run parallel to the figures, one entry each in the same order, because the lookup
  // uses a figure's index for both.
  names_.reserve(figures.size());
  ruled_out_.reserve(figures.size());
  for (const StatedFigure& figure : figures) {
    names_.emplace_back(SlugText(figure.name).view());
    ruled_out_.push_back(unit_rules_out(figure));
  }
  // Done last: if an allocation above throws, the destructor does not run, and the thread must not
  // be left pointing at a scope that was never finished.
  t_figure_slugs = this;
}

// Scopes have to end in the reverse order of their making, on the thread that made them, or this
// would put back the wrong one.
FigureSlugScope::~FigureSlugScope() { t_figure_slugs = outer_; }

bool figure_matches_slugs(std::span<const std::string> key_slugs, const StatedFigure& figure) {
  if (const FigureSlugScope* scope = t_figure_slugs; scope != nullptr && !scope->figures_.empty()) {
    // The figure may belong to another array, where a plain < between pointers has no specified
    // result; std::less gives a total order.
    const std::less<const StatedFigure*> before;
    const StatedFigure* first = scope->figures_.data();
    // The figure is recognised by address, not by content. A copy of a listed figure, or one from
    // an outer scope's list, falls through to the slower path and gets the same answer.
    if (!before(&figure, first) && before(&figure, first + scope->figures_.size())) {
      const auto at = static_cast<std::size_t>(&figure - first);
      return !scope->ruled_out_[at] && slug_holds_a_key(scope->names_[at], key_slugs);
    }
  }
  // The unit is tested first, so a figure that is ruled out costs no slug of its name.
  if (unit_rules_out(figure)) return false;
  const SlugText name(figure.name);
  return slug_holds_a_key(name.view(), key_slugs);
}

// The key slugs are made anew at each call, which suits a single test.
bool figure_matches_keys(std::span<const std::string_view> keys, const StatedFigure& figure) {
  return figure_matches_slugs(figure_key_slugs(keys), figure);
}

}  // namespace engine
