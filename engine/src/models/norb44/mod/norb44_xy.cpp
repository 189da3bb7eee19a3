/*
 * Applies the blend of a Sound's Variations to control values, once for slot-bound values and once
 * for a name-keyed map, and picks the layers' mixers by the same switch. Both paths read the
 * switch first, then gather the host values in `norb44_rows()` order, run the morph over them and
 * write its pairs back by row index. The slot path reuses buffers sized when the pad is built, so
 * its pad must be bound to the same slot layout as the values it is given.
 */
#include "engine/src/models/norb44/mod/norb44_xy.h"

#include <algorithm>
#include <string_view>

#include "engine/pellam/pellam-params/param_table.h"
#include "engine/src/controls/norb44_controls.h"
#include "engine/src/models/norb44/sound/norb44_sound.h"

namespace engine {
namespace norb44_xy_detail {

constexpr double kXyPadOn = 0.5;

// Binds a single name through the settings' own binding reader, so the pad resolves it as the
// settings do. `front()` needs that call to have appended an entry.
Norb44SettingsSlots::Source xy_bind(const EngineDesign& design, const TrimmedSlots& slots, std::string_view name) {
  std::vector<Norb44SettingsSlots::Source> one;
  Norb44BindingRead bind{design, slots, one};
  (void)bind(name);
  return one.front();
}

double xy_read(const Norb44SettingsSlots::Source& source, const TrimmedSlots& values) {
  return source.slot ? values.value(*source.slot) : source.fixed;
}

// Room for every pair a blend can give: one per row of the largest state
// table (the Pellam rows and one per host parameter) and the route values.
std::size_t xy_pair_room() { return pellam::param_table().size() + norb44_rows().size() + 3 * kNorb44XyRouteSlots; }

// The pointer reaches into the state's Sound, so it is good only while that Sound lives.
const Norb44XyMorphTable* xy_table(const Norb44State& state) {
  if (!state.sound || !state.sound->patterns.doc) return nullptr;
  return &state.sound->xy_morph;
}

// The pad's mixers once its switch and place are read.
std::array<LayerMix, 2> layer_mix_at(const Norb44State& state, double mode, double x, double y) {
  if (!state.sound) return {};
  const Norb44XyMorphTable* table = xy_table(state);
  // A Sound without a document still has its own mixer, so a null table falls back to it rather
  // than to the default.
  if (table == nullptr || mode < kXyPadOn) return state.sound->layer_mix;
  return prepared_xy_layer_mix(*table, x, y);
}

}  // namespace norb44_xy_detail

Norb44XyPad::Norb44XyPad(const EngineDesign& design, const TrimmedSlots& slots)
    : current_(norb44_rows().size(), 0.0), pairs_(norb44_xy_detail::xy_pair_room()), morphed_(slots) {
  const std::span<const Norb44Row> rows = norb44_rows();
  sources_.reserve(rows.size());
  slots_.reserve(rows.size());
  for (const Norb44Row& row : rows) {
    // `sources_` and `slots_` grow in step: index i in both is row i, the number a pair carries as
    // `control`.
    sources_.push_back(norb44_xy_detail::xy_bind(design, slots, row.name));
    slots_.push_back(slots.slot(row.name));
  }
  // The order fixes the indices read later: 0 is the switch, 1 is x, 2 is y.
  for (const std::string_view name : {"xy_mode", "xy_x", "xy_y"}) {
    pad_sources_.push_back(norb44_xy_detail::xy_bind(design, slots, name));
  }
}

// The result refers either to `values` or to the pad's own copy, which the next morphing call
// overwrites.
const TrimmedSlots& apply_xy_pad(Norb44XyPad& pad, const Norb44State& state, const TrimmedSlots& values,
                                 Norb44XyMorph morph) {
  using namespace norb44_xy_detail;
  const Norb44XyMorphTable* table = xy_table(state);
  // A default-constructed pad has no bound sources, and indexing them below would run past the
  // end.
  if (table == nullptr || pad.pad_sources_.size() != 3) return values;
  if (xy_read(pad.pad_sources_[0], values) < kXyPadOn) return values;
  for (std::size_t i = 0; i < pad.sources_.size(); ++i) pad.current_[i] = xy_read(pad.sources_[i], values);
  const double x = xy_read(pad.pad_sources_[1], values);
  const double y = xy_read(pad.pad_sources_[2], values);
  // The morph is a caller's function, so its count is capped before `first(count)`, which requires
  // it to fit.
  const std::size_t count = std::min(morph(*table, pad.current_, x, y, pad.pairs_), pad.pairs_.size());
  if (count == 0) return values;
  // Copying everything drops the previous pass's overrides, so a control the blend no longer
  // changes returns to its incoming value.
  pad.morphed_ = values;
  bool wrote = false;
  for (const Norb44XyPair& pair : std::span<const Norb44XyPair>(pad.pairs_).first(count)) {
    if (pair.control >= pad.slots_.size()) continue;
    pad.current_[pair.control] = pair.value;
    const std::optional<std::size_t> slot = pad.slots_[pair.control];
    // A pair without a slot still updates `current_`: with control 5 at 0.7 and `slots_[5]` empty,
    // `current_[5]` becomes 0.7 and no slot changes.
    if (!slot || *slot >= pad.morphed_.size()) continue;
    pad.morphed_.set(*slot, pair.value);
    wrote = true;
  }
  return wrote ? pad.morphed_ : values;
}

ControlValues apply_xy_pad(ControlValues values, const Norb44State& state, const EngineDesign& design,
                           Norb44XyMorph morph) {
  using namespace norb44_xy_detail;
  const Norb44XyMorphTable* table = xy_table(state);
  if (table == nullptr) return values;
  if (control_value(design.controls, "xy_mode", values) < kXyPadOn) return values;
  const std::span<const Norb44Row> rows = norb44_rows();
  std::vector<double> current;
  current.reserve(rows.size());
  // Every value is read before any pair is written, so the blend never sees its own output.
  for (const Norb44Row& row : rows) current.push_back(control_value(design.controls, row.name, values));
  const double x = control_value(design.controls, "xy_x", values);
  const double y = control_value(design.controls, "xy_y", values);
  std::vector<Norb44XyPair> pairs(xy_pair_room());
  const std::size_t count = std::min(morph(*table, current, x, y, pairs), pairs.size());
  for (const Norb44XyPair& pair : std::span<const Norb44XyPair>(pairs).first(count)) {
    // Adds the entry when the map lacks the name.
    if (pair.control < rows.size()) values.insert_or_assign(rows[pair.control].name, pair.value);
  }
  return values;
}

std::array<LayerMix, 2> Norb44XyPad::layer_mix(const Norb44State& state, const TrimmedSlots& values) const {
  using namespace norb44_xy_detail;
  if (pad_sources_.size() != 3) return state.sound ? state.sound->layer_mix : std::array<LayerMix, 2>{};
  return layer_mix_at(state, xy_read(pad_sources_[0], values), xy_read(pad_sources_[1], values),
                      xy_read(pad_sources_[2], values));
}

std::array<LayerMix, 2> xy_layer_mix(const Norb44State& state, const EngineDesign& design, const ControlValues& values) {
  using namespace norb44_xy_detail;
  return layer_mix_at(state, control_value(design.controls, "xy_mode", values),
                      control_value(design.controls, "xy_x", values), control_value(design.controls, "xy_y", values));
}

}  // namespace engine
