#pragma once
// The Norb44 voice's XY pad: while a Sound is applied and the pad is on
// (`xy_mode` at 0.5 or above), the Sound's Variations blended at the pad's
// position (`xy_x`, `xy_y`) override control values before anything reads
// them. The blend reads the current value of every control, so those are
// kept in one flat array by control slot, filled in place each block.

#include <cstddef>
#include <span>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/src/controls/control.h"
#include "engine/src/design/engine_design.h"
#include "engine/src/design/trimmed_values.h"
#include "engine/src/models/norb44/norb44_state.h"
#include "engine/src/models/norb44/voice/norb44_settings.h"

namespace engine {

// One control the blend sets: its slot and value.
struct Norb44XyPair {
  std::size_t slot = 0;
  double value = 0.0;
};

// The blend: given the Sound's document, every control's current value by
// slot and the pad's position, writes the controls it changes into `out`
// (at most its size) and returns how many it wrote.
using Norb44XyMorph = std::size_t (*)(const nlohmann::json& held, std::span<const double> current, double x,
                                      double y, std::span<Norb44XyPair> out);

// Stands in for the blend of the Sound's Variations until the Sound's
// commands bring it: it changes no control.
std::size_t apply_xy_morph_stand_in(const nlohmann::json& held, std::span<const double> current, double x,
                                    double y, std::span<Norb44XyPair> out);

// The pad bound to a design's control slots: the flat array of current
// values, room for a pair per control and a copy of the values to write
// them over are all made here, so applying allocates nothing.
class Norb44XyPad {
 public:
  Norb44XyPad() = default;
  Norb44XyPad(const EngineDesign& design, const TrimmedSlots& slots);

  // Every control's value in force by slot, as the last pass that morphed
  // read them.
  std::span<const double> current() const { return current_; }

 private:
  friend const TrimmedSlots& apply_xy_pad(Norb44XyPad& pad, const Norb44State& state, const TrimmedSlots& values,
                                          Norb44XyMorph morph);

  // Per slot where its value comes from (its default when its feature is
  // switched off in this build).
  std::vector<Norb44SettingsSlots::Source> sources_;
  // xy_mode, xy_x, xy_y.
  std::vector<Norb44SettingsSlots::Source> pad_sources_;
  std::vector<double> current_;
  std::vector<Norb44XyPair> pairs_;
  TrimmedSlots morphed_;
};

// The values the block reads: `values` itself without a Sound or with the
// pad off, else the pad's copy with every pair of the blend written over
// them. Allocates nothing.
const TrimmedSlots& apply_xy_pad(Norb44XyPad& pad, const Norb44State& state, const TrimmedSlots& values,
                                 Norb44XyMorph morph = apply_xy_morph_stand_in);

// The same on a map of values (the design's controls read with
// `control_value`); every pair replaces the entry of its control's name.
ControlValues apply_xy_pad(ControlValues values, const Norb44State& state, const EngineDesign& design,
                           Norb44XyMorph morph = apply_xy_morph_stand_in);

}  // namespace engine
