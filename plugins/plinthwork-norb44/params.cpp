/*
 * Builds the plug-in's parameter table from the published controls, five fixed service rows and,
 * for some designs, a step sequencer's rows, and converts values between the table and the engine.
 * Stepped controls are shifted so that their rows count from 0, while the engine keeps the
 * control's own range; the step bases held beside the rows carry that shift. Rows are put in
 * manifest order first, then given unique names, and then numbered, so a row's id is its index and
 * the same index finds its step base. The free functions at the end work on one shared table,
 * built at its first use.
 */
#include "plugins/plinthwork-norb44/params.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <utility>

#include "common/once.h"
#include "common/saturating.h"
#include "engine/src/controls/position_names.h"
#include "engine/src/documents/name_helpers.h"
#include "plugins/plinthwork-norb44/builtin_documents.h"
#include "plugins/plinthwork-norb44/display_label.h"
#include "plugins/plinthwork-norb44/value_text.h"

namespace norb44 {
namespace {

using host::ParamDesc;
using host::ParamKind;

// Only a control whose unit is spelled exactly like one of these can become stepped. One with
// another unit stays continuous even if its range is whole, such as 0 to 12.
constexpr std::array<std::string_view, 6> kSteppedUnits = {
    "steps", "modes", "voices", "octaves", "positions", "position index"};
// The widest span that still counts as stepped: 0 to 64, which is 65 positions, passes, and 0 to
// 65 makes a continuous row.
constexpr double kMostSteps = 64.0;
// The Audio Unit parameter unit of an indexed value.
constexpr std::uint32_t kAuIndexed = 1;
constexpr std::string_view kServiceGroup = "service";
constexpr std::string_view kPatternGroup = "pattern";
constexpr std::string_view kSequencerStage = "sequencer";
constexpr int kSequencerSteps = 16;

void set_texts(ParamDesc& row, TextFunctions texts) {
  row.to_text = std::move(texts.to_text);
  row.from_text = std::move(texts.from_text);
}

ParamDesc service_row(std::string_view key, std::string_view name, ParamKind kind,
                      double default_value, TextFunctions texts) {
  ParamDesc row;
  row.key = key;
  row.name = name;
  row.group = kServiceGroup;
  row.min = 0.0;
  row.max = 1.0;
  row.default_value = default_value;
  row.kind = kind;
  // The labels below are read through the row's own text function, so the texts have to be in
  // place first.
  set_texts(row, std::move(texts));
  // The plug-in's own switches already read as words, which the panel
  // shows as they are.
  if (kind == ParamKind::Toggle) row.labels = {row.to_text(0.0), row.to_text(1.0)};
  return row;
}

// The names the control's help gives its positions, one for each step
// from its min; none when it names them not all. The help is the exported
// control's note, so the panel reads the same words as the control table.
std::vector<std::string> position_labels(const PublishedControl& control, std::uint32_t steps) {
  // Positions are numbered by the control's own whole values.
  constexpr double kLargestPosition = 1e15;
  // Turns away a fractional, NaN or infinite min before the cast below. Under this limit a double
  // holds whole numbers exactly, so the cast to a 64-bit integer neither overflows nor loses
  // anything.
  if (control.min != std::trunc(control.min) || !(std::fabs(control.min) < kLargestPosition)) return {};
  // A control with 3 steps has 4 positions, both ends counted, hence the one more.
  return engine::position_names(control.note, static_cast<std::int64_t>(control.min), std::size_t{steps} + 1);
}

ParamDesc sequencer_row(std::string key, std::string name, ParamKind kind, std::uint32_t steps,
                        double default_value, std::string_view unit, TextFunctions texts) {
  ParamDesc row;
  row.key = std::move(key);
  row.name = std::move(name);
  row.group = kPatternGroup;
  row.unit = unit;
  row.min = 0.0;
  row.max = steps;
  row.default_value = default_value;
  row.kind = kind;
  row.steps = steps;
  row.au_unit = kAuIndexed;
  set_texts(row, std::move(texts));
  return row;
}

// Rows whose keys the manifest lists come first, in its order; the rest
// keep theirs. A listed key without a row is skipped.
std::vector<ParamDesc> in_manifest_order(std::vector<ParamDesc> rows,
                                         std::span<const std::string> keys) {
  if (keys.empty()) return rows;
  // Rows are moved out one by one, so a taken row's key may no longer be read. The flag is tested
  // before the key for that reason, and it also keeps a key the manifest lists twice from taking
  // the same row again.
  std::vector<bool> taken(rows.size(), false);
  std::vector<ParamDesc> ordered;
  ordered.reserve(rows.size());
  for (const std::string& key : keys) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (!taken[i] && rows[i].key == key) {
        taken[i] = true;
        ordered.push_back(std::move(rows[i]));
        break;
      }
    }
  }
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (!taken[i]) ordered.push_back(std::move(rows[i]));
  }
  return ordered;
}

// Hosts list parameters by name, so a repeated name gets its group, or
// when that too is taken, its key.
void make_names_unique(std::vector<ParamDesc>& rows) {
  // The first row in table order keeps its plain name, so this has to run after the ordering.
  // Three rows named "Level" in group "a", the last with key "x.a.z", become "Level", "Level (a)"
  // and "Level (x.a.z)".
  std::set<std::string, std::less<>> seen;
  for (ParamDesc& row : rows) {
    if (!seen.contains(row.name)) {
      seen.insert(row.name);
      continue;
    }
    std::string with_group = row.name + " (" + row.group + ")";
    row.name = seen.contains(with_group) ? row.name + " (" + row.key + ")" : std::move(with_group);
    seen.insert(row.name);
  }
}

// The engine value at a stepped row's position 0. Empty for a continuous control and for a key
// that no control has, which leaves the row's values unshifted; sequencer rows need no shift
// because they already start at 0.
std::optional<double> step_base(std::span<const PublishedControl> controls, std::string_view key) {
  const auto control = std::find_if(controls.begin(), controls.end(),
                                    [&](const PublishedControl& c) { return c.name == key; });
  if (control == controls.end() || !is_stepped(*control)) return std::nullopt;
  return control->min;
}

}  // namespace

bool is_stepped(const PublishedControl& control) {
  if (std::find(kSteppedUnits.begin(), kSteppedUnits.end(), control.unit) == kSteppedUnits.end()) {
    return false;
  }
  // The span has to be whole, but the ends need not be: 0.5 to 3.5 has a span of 3 and passes. A
  // NaN or infinite span fails the first test.
  const double span = control.max - control.min;
  return std::isfinite(span) && span == common::round_half_away(span) && std::fabs(span) <= kMostSteps;
}

std::uint32_t step_count(const PublishedControl& control) {
  const double span = common::round_half_away(control.max - control.min);
  // Written as a negated comparison so that NaN gives 0 too, as an empty or reversed range does.
  // The cast below then only sees values above 0 and up to 64.
  if (!(span > 0.0)) return 0;
  return static_cast<std::uint32_t>(std::min(span, kMostSteps));
}

// The part of the key between its first two dots: "a.b.c.d" gives "b". A key with fewer than two
// dots, such as "a.b", goes to "manual".
std::string row_group(std::string_view key) {
  const std::size_t first_dot = key.find('.');
  if (first_dot == std::string_view::npos) return "manual";
  const std::size_t second_dot = key.find('.', first_dot + 1);
  if (second_dot == std::string_view::npos) return "manual";
  return std::string(key.substr(first_dot + 1, second_dot - first_dot - 1));
}

ParamDesc document_row(const PublishedControl& control) {
  ParamDesc row;
  row.key = control.name;
  row.name = control.label.empty() ? control.name : display_label(control.label);
  row.group = row_group(control.name);
  row.unit = control.unit;
  if (is_stepped(control)) {
    const std::uint32_t steps = step_count(control);
    row.min = 0.0;
    row.max = steps;
    // The default moves with the range and is held inside it. A control from 1 to 4 with default 2
    // becomes a row from 0 to 3 with default 1.
    row.default_value =
        std::min(std::max(common::round_half_away(control.default_value - control.min), 0.0), row.max);
    row.kind = steps == 1 ? ParamKind::Toggle : ParamKind::Choice;
    row.steps = steps;
    row.au_unit = kAuIndexed;
    set_texts(row, plain_text_functions());
    row.labels = position_labels(control, steps);
  } else {
    row.min = control.min;
    row.max = control.max;
    // A continuous control may run downwards, with min above max. The row keeps that direction,
    // and only the clamp of the default needs the ends sorted.
    const double low = std::min(control.min, control.max);
    const double high = std::max(control.min, control.max);
    row.default_value = std::min(std::max(control.default_value, low), high);
    set_texts(row, unit_text_functions(control.unit));
  }
  return row;
}

std::vector<ParamDesc> service_rows() {
  std::vector<ParamDesc> rows;
  rows.push_back(
      service_row("service.midi", "MIDI", ParamKind::Toggle, 1.0, service_toggle_text_functions()));
  rows.push_back(service_row("service.clock", "Clock", ParamKind::Toggle, 1.0,
                             service_toggle_text_functions()));
  rows.push_back(service_row("service.trim", "Trim", ParamKind::Continuous, 1.0,
                             service_trim_text_functions()));
  rows.push_back(service_row("service.release", "Release", ParamKind::Toggle, 1.0,
                             service_toggle_text_functions()));
  rows.push_back(
      service_row("service.age", "Age", ParamKind::Continuous, 0.0, service_age_text_functions()));
  return rows;
}

std::vector<ParamDesc> sequencer_rows() {
  std::vector<ParamDesc> rows;
  // Three rows for each of the 16 steps and one for "seq.run", 49 in all.
  rows.reserve(3 * kSequencerSteps + 1);
  for (int n = 1; n <= kSequencerSteps; ++n) {
    const std::string key = "seq.step" + std::to_string(n);
    const std::string name = "Step " + std::to_string(n);
    rows.push_back(sequencer_row(key + ".pitch", name + " pitch", ParamKind::Choice,
                                 static_cast<std::uint32_t>(kStepPitchHighest), 0.0, "semitones",
                                 step_pitch_text_functions()));
    rows.push_back(sequencer_row(key + ".accent", name + " accent", ParamKind::Toggle, 1, 0.0, {},
                                 step_flag_text_functions()));
    rows.push_back(sequencer_row(key + ".slide", name + " slide", ParamKind::Toggle, 1, 0.0, {},
                                 step_flag_text_functions()));
  }
  // Two steps make three positions, 0 to 2, and the default is the middle one.
  rows.push_back(sequencer_row("seq.run", "Run", ParamKind::Choice, 2, 1.0, {},
                               sequencer_run_text_functions()));
  return rows;
}

bool has_sequencer_rows(std::span<const PublishedControl> controls,
                        std::string_view design_modules_text) {
  // The modules text has to be the bare word null, white space aside. Even then the rows appear
  // only if some control belongs to the sequencer stage.
  if (engine::trim_white_space(design_modules_text) != "null") return false;
  return std::any_of(controls.begin(), controls.end(),
                     [](const PublishedControl& c) { return c.stage == kSequencerStage; });
}

ParamTable build_param_table(std::span<const PublishedControl> controls,
                             std::string_view design_modules_text,
                             std::span<const std::string> manifest_keys) {
  std::vector<ParamDesc> rows;
  rows.reserve(controls.size() + 5);
  for (const PublishedControl& control : controls) rows.push_back(document_row(control));
  for (ParamDesc& row : service_rows()) rows.push_back(std::move(row));
  if (has_sequencer_rows(controls, design_modules_text)) {
    for (ParamDesc& row : sequencer_rows()) rows.push_back(std::move(row));
  }

  ParamTable table;
  // The order settled here decides the ids given below, so a change to the manifest, or to the
  // order of rows it does not list, renumbers parameters.
  table.rows = in_manifest_order(std::move(rows), manifest_keys);
  make_names_unique(table.rows);
  table.step_bases.reserve(table.rows.size());
  for (std::size_t i = 0; i < table.rows.size(); ++i) {
    table.rows[i].id = static_cast<std::uint32_t>(i);
    // One entry for every row, empty or not, so that the two vectors share their indices.
    table.step_bases.push_back(step_base(controls, table.rows[i].key));
  }
  return table;
}

// From the engine's value to the row's. With a base of 1, engine value 3 gives position 2. Rows
// without a base, and indices past the table, get the value back unrounded; nothing is clamped
// here.
double ParamTable::plain_value(std::size_t index, double value) const {
  if (index >= step_bases.size() || !step_bases[index]) return value;
  return common::round_half_away(value - *step_bases[index]);
}

double ParamTable::engine_value(std::size_t index, double value) const {
  if (index >= step_bases.size() || !step_bases[index]) return value;
  // Rounds before adding the base, so that a fractional base survives: with base 0.5, position 1.2
  // gives 1.5. Rounding the sum would lose the half.
  return common::round_half_away(value) + *step_bases[index];
}

std::vector<double> ParamTable::initial_values(
    const std::map<std::string, double>& controls) const {
  std::vector<double> values;
  values.reserve(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto exported = controls.find(rows[i].key);
    // The map holds engine values, which need converting, whereas a row's default is already in
    // the row's own terms.
    values.push_back(exported != controls.end() ? plain_value(i, exported->second)
                                                : rows[i].default_value);
  }
  return values;
}

const ParamTable& param_table() {
  // The manifest and the controls are read only when the table is built, so ids stay fixed while
  // the process runs, and the span that params() gives points into this lasting table.
  static common::OnceCell<ParamTable> table;
  return table.get_or_init([] {
    const std::vector<std::string> manifest_keys = read_id_manifest();
    return build_param_table(published_parameters(), design_modules_text(), manifest_keys);
  });
}

std::span<const ParamDesc> params() { return param_table().rows; }

double param_plain_value(std::size_t index, double value) {
  return param_table().plain_value(index, value);
}

double param_engine_value(std::size_t index, double value) {
  return param_table().engine_value(index, value);
}

std::vector<double> initial_param_values(const std::map<std::string, double>& controls) {
  return param_table().initial_values(controls);
}

}  // namespace norb44
