#include "engine/src/models/norb44/mod/norb44_xy.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_set>

namespace engine {
namespace {

constexpr double kXyPadOn = 0.5;

// The first control of each name, in the order the slots bind them.
std::vector<const Control*> xy_slot_controls(std::span<const Control> controls) {
  std::vector<const Control*> out;
  std::unordered_set<std::string_view> seen;
  for (const Control& control : controls) {
    if (seen.insert(control.name).second) out.push_back(&control);
  }
  return out;
}

Norb44SettingsSlots::Source xy_bind(const EngineDesign& design, const TrimmedSlots& slots, std::string_view name) {
  std::vector<Norb44SettingsSlots::Source> one;
  Norb44BindingRead bind{design, slots, one};
  (void)bind(name);
  return one.front();
}

double xy_read(const Norb44SettingsSlots::Source& source, const TrimmedSlots& values) {
  return source.slot ? values.value(*source.slot) : source.fixed;
}

}  // namespace

std::size_t apply_xy_morph_stand_in(const nlohmann::json& /*held*/, std::span<const double> /*current*/,
                                    double /*x*/, double /*y*/, std::span<Norb44XyPair> /*out*/) {
  return 0;
}

Norb44XyPad::Norb44XyPad(const EngineDesign& design, const TrimmedSlots& slots)
    : sources_(slots.size()), current_(slots.size(), 0.0), pairs_(slots.size()), morphed_(slots) {
  for (const Control* control : xy_slot_controls(design.controls)) {
    if (const std::optional<std::size_t> slot = slots.slot(control->name); slot && *slot < sources_.size()) {
      sources_[*slot] = xy_bind(design, slots, control->name);
    }
  }
  for (const std::string_view name : {"xy_mode", "xy_x", "xy_y"}) pad_sources_.push_back(xy_bind(design, slots, name));
}

const TrimmedSlots& apply_xy_pad(Norb44XyPad& pad, const Norb44State& state, const TrimmedSlots& values,
                                 Norb44XyMorph morph) {
  if (!state.sound || !state.sound->patterns.doc || pad.pad_sources_.size() != 3) return values;
  if (xy_read(pad.pad_sources_[0], values) < kXyPadOn) return values;
  const std::size_t n = std::min(pad.sources_.size(), values.size());
  for (std::size_t slot = 0; slot < n; ++slot) pad.current_[slot] = xy_read(pad.sources_[slot], values);
  const double x = xy_read(pad.pad_sources_[1], values);
  const double y = xy_read(pad.pad_sources_[2], values);
  const std::size_t count = std::min(
      morph(*state.sound->patterns.doc, std::span<const double>(pad.current_).first(n), x, y, pad.pairs_),
      pad.pairs_.size());
  if (count == 0) return values;
  pad.morphed_ = values;
  for (const Norb44XyPair& pair : std::span<const Norb44XyPair>(pad.pairs_).first(count)) {
    if (pair.slot >= n) continue;
    pad.morphed_.set(pair.slot, pair.value);
    pad.current_[pair.slot] = pair.value;
  }
  return pad.morphed_;
}

ControlValues apply_xy_pad(ControlValues values, const Norb44State& state, const EngineDesign& design,
                           Norb44XyMorph morph) {
  if (!state.sound || !state.sound->patterns.doc) return values;
  if (control_value(design.controls, "xy_mode", values) < kXyPadOn) return values;
  const std::vector<const Control*> controls = xy_slot_controls(design.controls);
  std::vector<double> current;
  current.reserve(controls.size());
  for (const Control* control : controls) current.push_back(control_value(design.controls, control->name, values));
  const double x = control_value(design.controls, "xy_x", values);
  const double y = control_value(design.controls, "xy_y", values);
  std::vector<Norb44XyPair> pairs(controls.size());
  const std::size_t count = std::min(morph(*state.sound->patterns.doc, current, x, y, pairs), pairs.size());
  for (const Norb44XyPair& pair : std::span<const Norb44XyPair>(pairs).first(count)) {
    if (pair.slot < controls.size()) values.insert_or_assign(std::string(controls[pair.slot]->name), pair.value);
  }
  return values;
}

}  // namespace engine
