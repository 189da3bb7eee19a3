/*
 * Turns the names of a layer's rows and controls into indexes, so that later reads need no name
 * lookup. Row binding goes from a table to per-unit records: a binder that misses a row answers
 * nothing, and the table build turns that into an exception, so a LayerRowTable is either whole or
 * not made. The built tables sit in process-wide cells, one per layer. Base values and the in-use
 * test exist twice, by control name and by bound slot, and both forms run through the same two
 * templates, which keeps their answers in step.
 */
#include "engine/src/models/norb44/layer/norb44_layer_binding.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "common/once.h"
#include "common/saturating.h"
#include "engine/pellam/pellam-engines/checked_row.h"
#include "engine/pellam/pellam-params/param_table.h"
#include "engine/src/design/design_names.h"
#include "engine/src/design/engine_tables.h"
#include "engine/src/models/norb44/layer/norb44_material.h"
#include "engine/src/models/norb44/voice/norb44_settings.h"

namespace engine {
namespace {

// The part controls that decide whether a layer is in use, in the order they
// are tested; the names follow the part letter and an underscore.
constexpr std::array<std::string_view, 16> kRowsPartControls{
    "s1_engine", "s1_lvl",  "s2_engine", "s2_lvl", "s3_engine", "s3_lvl",  "sub_on",   "noi_on",
    "f2_on",     "drv_amt", "hp_cut",    "fb_amt", "f_type",    "f1_drive", "f1_var", "f1_fm"};

// Both in-use tests ask for this stage first and answer false without it, whatever the controls
// say.
constexpr std::string_view kRowsPellamStage = "MODEL_NORB44_PELLAM";

// Layer 0 is "a" and any other byte "b", the same folding layer_row_table uses.
std::string_view rows_letter(std::uint8_t layer) { return layer == 0 ? "a" : "b"; }

// A source plays when its engine control is on (rounded, not 0, not NaN) and
// its level is above 0.
bool rows_source_plays(double engine, double level) {
  // NaN has to be ruled out first, since NaN != 0.0 is true and would count as on. An engine value
  // of 0.4 rounds to 0 and is off, 0.5 rounds to 1 and is on. A NaN level fails the comparison and
  // keeps the source silent.
  return !std::isnan(engine) && common::round_half_away(engine) != 0.0 && level > 0.0;
}

// `read(k)` gives the part's control kRowsPartControls[k].
template <class Read>
bool rows_layer_in_use(Read&& read) {
  // Indexes 0 to 5 are engine and level pairs, so the step is 2. With s1_engine at 0, s2_engine at
  // 2 and s2_lvl at 0.3, the pair at k = 0 fails and the one at k = 2 answers true. The numbers
  // here and below are positions in kRowsPartControls: reordering that list means changing them
  // too.
  for (std::size_t k = 0; k < 6; k += 2) {
    if (rows_source_plays(read(k), read(k + 1))) return true;
  }
  if (read(6) >= 0.5 || read(7) >= 0.5 || read(8) >= 0.5) return true;
  if (read(9) > 0.0 || read(10) > 0.0 || read(11) > 0.0) return true;
  // Rounded before the comparison: 2.4 becomes 2 and does not count, 2.6 becomes 3 and does.
  if (common::saturating_nearest<std::int32_t>(read(12)) > 2) return true;
  if (read(13) > 0.0) return true;
  if (!(read(14) == 0.0)) return true;  // NaN counts as set
  return read(15) != 0.0;
}

// Writes each linked control's value (`read(entry)`) over the defaults in
// `out`, engine controls in the row's order.
template <class Read>
void rows_fill_base(std::span<float> out, Read&& read) {
  // `read` is called once for every entry, in index order, even when the row lies past the end of
  // `out`. The slot form counts its calls to find its place, so skipping a read here would shift
  // every later value.
  for (const KeyedRow& entry : sound_row_index()) {
    float value = static_cast<float>(read(entry));
    // The remap applies to the control's value only. The defaults already in `out` come from the
    // table and are left in the row's own order.
    if (entry.key.size() > 6 && entry.key.ends_with("_engine")) value = engine_choice_to_code(value);
    if (entry.row < out.size()) out[entry.row] = value;
  }
}

std::vector<float> rows_table_defaults() {
  const pellam::ParamTableView& table = pellam::param_table_view();
  std::vector<float> values(table.len());
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = table.default_value(static_cast<std::uint16_t>(i));
  return values;
}

// A control bound to a slot follows the current values; one without a slot keeps the value fixed
// when it was bound.
double rows_slot_value(const Norb44SettingsSlots::Source& source, const TrimmedSlots& slots) {
  return source.slot ? slots.value(*source.slot) : source.fixed;
}

// A missing row yields 0, which is also a valid index, so only `complete` tells the two apart. The
// flag stays false once cleared, which lets a caller bind a whole run of rows and check once at
// the end.
std::uint16_t rows_require(std::optional<std::uint16_t> slot, bool& complete) {
  complete = complete && slot.has_value();
  return slot.value_or(0);
}

// Makes a missing unit an exception: with "source" the message reads "Pellam's table holds the
// source rows".
template <class T>
T rows_bound(std::optional<T> rows, const char* unit) {
  if (!rows) throw std::runtime_error(std::string("Pellam's table holds the ") + unit + " rows");
  return *rows;
}

// Source numbers run from 1 in the row names and from 0 in the arrays, hence n - 1 throughout. An
// exception part way leaves nothing behind, since the table is a local until it is returned.
LayerRowTable rows_build_table(std::uint8_t layer) {
  const pellam::ParamTableView& table = pellam::param_table_view();
  (void)out_quality_row();
  LayerRowTable t;
  for (std::uint8_t n = 1; n <= 3; ++n) t.sources[n - 1] = rows_bound(bind_source_rows(table, layer, n), "source");
  for (std::uint8_t n = 1; n <= 3; ++n) {
    t.harmonic[n - 1] = rows_bound(pellam::bind_harmonic_rows(table, layer, n), "harmonic");
  }
  for (std::uint8_t n = 1; n <= 3; ++n) t.modal[n - 1] = rows_bound(pellam::bind_modal_rows(table, layer, n), "modal");
  for (std::uint8_t n = 1; n <= 3; ++n) {
    t.sample[n - 1] = rows_bound(pellam::bind_sample_rows(table, layer, n), "sample");
  }
  t.sub = rows_bound(bind_sub_rows(table, layer), "sub");
  t.noise = rows_bound(bind_noise_rows(table, layer), "noise");
  t.filters = bind_filter_rows(table, layer);
  // Not wrapped in rows_bound, because this binder throws by itself on a missing row.
  t.pitch = bind_source_pitch_rows(table, {1, 2, 3}, rows_letter(layer));
  return t;
}

}  // namespace

std::optional<std::uint16_t> find_source_row(const SourceRowContext& context, std::string_view name) {
  return pellam::checked_slot(context.table,
                              pellam::source_row_prefix(context.layer, "s", context.source) + std::string(name));
}

std::optional<std::uint16_t> find_sample_row(const SourceRowContext& context, std::string_view name) {
  return pellam::checked_slot(context.table,
                              pellam::source_row_prefix(context.layer, "smp", context.source) + std::string(name));
}

// The position and interpolation rows belong to the source, while tun.a4 and out.quality are
// shared: every source of both layers binds the same two indexes.
std::optional<WavetableRows> bind_wavetable_rows(const pellam::ParamTableView& table, std::uint8_t layer,
                                                 std::uint8_t source) {
  if (source < 1 || source > 3) return std::nullopt;
  const std::string prefix = pellam::source_row_prefix(layer, "wt", source);
  pellam::RowBinder binder(table);
  const WavetableRows rows{.pos = binder.row(prefix + "pos"),
                           .interp = binder.row(prefix + "interp"),
                           .a4 = binder.row("tun.a4"),
                           .quality = binder.row("out.quality")};
  if (!binder.complete()) return std::nullopt;
  return rows;
}

std::optional<SourceRows> bind_source_rows(const pellam::ParamTableView& table, std::uint8_t layer,
                                           std::uint8_t source) {
  if (source < 1 || source > 3) return std::nullopt;
  const SourceRowContext context{.table = table, .layer = layer, .source = source};
  bool complete = true;
  // Each call can only clear `complete`, so the order of the lines below does not matter, but all
  // of them must come before the check.
  const auto own = [&](std::string_view name) { return rows_require(find_source_row(context, name), complete); };
  SourceRows rows;
  rows.engine = own("engine");
  rows.mode = rows_require(find_sample_row(context, "mode"), complete);
  rows.lvl = own("lvl");
  rows.pan = own("pan");
  rows.oct = own("oct");
  rows.semi = own("semi");
  rows.fine = own("fine");
  rows.route = own("route");
  rows.bal = own("bal");
  rows.uni = own("uni");
  rows.unimode = own("unimode");
  rows.detune = own("detune");
  rows.spread = own("spread");
  rows.width = own("width");
  rows.chord = own("chord");
  rows.sh1type = own("sh1type");
  rows.sh2type = own("sh2type");
  rows.sh1amt = own("sh1amt");
  rows.sh2amt = own("sh2amt");
  rows.sh1src = own("sh1src");
  rows.sh2src = own("sh2src");
  rows.exc = rows_require(pellam::checked_slot(table, pellam::source_row_prefix(layer, "md", source) + "exc"),
                          complete);
  rows.root = rows_require(pellam::checked_slot(table, "key.root"), complete);
  rows.scale = rows_require(pellam::checked_slot(table, "key.scale"), complete);
  // Checked before the analogue and wavetable rows are bound, as those report a missing row
  // through their own empty result and not through the flag.
  if (!complete) return std::nullopt;
  const std::optional<pellam::AnalogueRows> analogue = pellam::bind_analogue_rows(table, layer, source);
  if (!analogue) return std::nullopt;
  const std::optional<WavetableRows> wavetable = bind_wavetable_rows(table, layer, source);
  if (!wavetable) return std::nullopt;
  rows.analogue = *analogue;
  rows.wavetable = *wavetable;
  rows.source = source;
  // The record keeps 0 or 1, even when the caller passed some other byte for layer B.
  rows.layer = layer == 0 ? 0 : 1;
  return rows;
}

// For layer 0 the keys read "a.sub.on", "a.sub.wave" and so on; only tun.a4 carries no layer
// letter.
std::optional<SubRows> bind_sub_rows(const pellam::ParamTableView& table, std::uint8_t layer) {
  const std::string prefix = std::string(rows_letter(layer)) + ".sub.";
  pellam::RowBinder binder(table);
  const SubRows rows{.on = binder.row(prefix + "on"),
                     .wave = binder.row(prefix + "wave"),
                     .oct = binder.row(prefix + "oct"),
                     .lvl = binder.row(prefix + "lvl"),
                     .route = binder.row(prefix + "route"),
                     .a4 = binder.row("tun.a4")};
  if (!binder.complete()) return std::nullopt;
  return rows;
}

// For layer 1 the keys read "b.noi.on", "b.noi.type" and so on. One missing row drops the whole
// record.
std::optional<NoiseRows> bind_noise_rows(const pellam::ParamTableView& table, std::uint8_t layer) {
  const std::string prefix = std::string(rows_letter(layer)) + ".noi.";
  pellam::RowBinder binder(table);
  const NoiseRows rows{.on = binder.row(prefix + "on"),
                       .type = binder.row(prefix + "type"),
                       .lvl = binder.row(prefix + "lvl"),
                       .route = binder.row(prefix + "route")};
  if (!binder.complete()) return std::nullopt;
  return rows;
}

// Results follow the order of `sources`, not the source numbers. With letter "a" and sources {1,
// 2, 3}, rows[1].semi is the index of "a.s2.semi".
std::array<PitchRows, 3> bind_source_pitch_rows(const pellam::ParamTableView& table,
                                                const std::array<std::uint8_t, 3>& sources,
                                                std::string_view letter) {
  std::array<PitchRows, 3> rows;
  for (std::size_t i = 0; i < sources.size(); ++i) {
    const std::string prefix = std::string(letter) + ".s" + std::to_string(sources[i]) + ".";
    const auto find = [&](const char* name) -> std::uint64_t {
      const std::optional<std::uint16_t> slot = pellam::checked_slot(table, prefix + name);
      if (!slot) throw std::runtime_error("Pellam's table holds the pitch rows");
      return *slot;
    };
    rows[i].oct = find("oct");
    rows[i].semi = find("semi");
    rows[i].fine = find("fine");
  }
  return rows;
}

// The cell holds the optional itself, so the absence of the row is remembered just as its index
// is.
std::optional<std::uint16_t> out_quality_row() {
  static common::OnceCell<std::optional<std::uint16_t>> cell;
  return cell.get_or_init([] { return pellam::param_table_view().find("out.quality"); });
}

const LayerRowTable& layer_row_table(std::uint8_t layer) {
  static std::array<common::OnceCell<LayerRowTable>, 2> cells;
  const std::uint8_t which = layer == 0 ? 0 : 1;
  // `which` is captured by value and is already 0 or 1, so a layer byte of 7 builds and reads the
  // table of layer 1 and cannot index past the two cells.
  return cells[which].get_or_init([which] { return rows_build_table(which); });
}

std::vector<float> pellam_base_values(const EngineDesign& design, const ControlValues& overrides) {
  // The defaults go in first, because the fill below touches just the rows that a control stands
  // for.
  std::vector<float> values = rows_table_defaults();
  const ControlValues controls = norb44_control_values(design, overrides);
  // Found through the design's name index: a walk of the control list per
  // row was most of an instance's set-up of its layers.
  rows_fill_base(values, [&](const KeyedRow& entry) {
    return control_value(design_control(design, entry.key), entry.key, controls);
  });
  return values;
}

// Letter 'a' and name "s1_lvl" look up the control "a_s1_lvl".
double part_control(const EngineDesign& design, const ControlValues& values, char letter, std::string_view name) {
  std::string full(1, letter);
  full += '_';
  full += name;
  return control_value(design_control(design, full), full, values);
}

bool source_in_use(const EngineDesign& design, const ControlValues& values, char letter, std::uint8_t source) {
  const std::string n = "s" + std::to_string(source) + "_";
  return rows_source_plays(part_control(design, values, letter, n + "engine"),
                           part_control(design, values, letter, n + "lvl"));
}

bool pellam_layer_in_use(const EngineDesign& design, const ControlValues& overrides, std::uint8_t part) {
  if (!has_model_component(design, kRowsPellamStage)) return false;
  const ControlValues values = norb44_control_values(design, overrides);
  const char letter = part == 0 ? 'a' : 'b';
  // Controls are looked up as the test asks for them, so the first one that counts ends the
  // search.
  return rows_layer_in_use(
      [&](std::size_t k) { return part_control(design, values, letter, kRowsPartControls[k]); });
}

PellamControlSlots::PellamControlSlots(const EngineDesign& design, const TrimmedSlots& slots)
    : defaults_(rows_table_defaults()), pellam_(has_model_component(design, kRowsPellamStage)) {
  Norb44BindingRead bind{design, slots, rows_};
  // Called for what it appends to rows_, not for the value it returns. base_values() walks rows_
  // in step with sound_row_index(), so this loop must keep that order.
  for (const KeyedRow& entry : sound_row_index()) (void)bind(entry.key);
  std::vector<Norb44SettingsSlots::Source> part;
  Norb44BindingRead bind_part{design, slots, part};
  for (std::size_t p = 0; p < parts_.size(); ++p) {
    // The scratch list is shared by both parts. Without the clear, part B's copy would begin with
    // part A's bindings and run past its 16 places.
    part.clear();
    for (const std::string_view name : kRowsPartControls) (void)bind_part(rows_letter(static_cast<std::uint8_t>(p)), name);
    std::ranges::copy(part, parts_[p].begin());
  }
}

void PellamControlSlots::base_values(const TrimmedSlots& slots, std::span<float> out) const {
  // A default-made set has no defaults and no bindings; going on would read rows_ out of bounds.
  if (defaults_.empty()) return;
  std::copy_n(defaults_.begin(), std::min(out.size(), defaults_.size()), out.begin());
  // The bindings were made in sound_row_index()'s order.
  std::size_t next = 0;
  rows_fill_base(out, [&](const KeyedRow&) { return rows_slot_value(rows_[next++], slots); });
}

bool PellamControlSlots::layer_in_use(const TrimmedSlots& slots, std::uint8_t part) const {
  // pellam_ is also false in a default-made set, whose parts_ were never bound.
  if (!pellam_) return false;
  const auto& sources = parts_[part == 0 ? 0 : 1];
  return rows_layer_in_use([&](std::size_t k) { return rows_slot_value(sources[k], slots); });
}

}  // namespace engine
