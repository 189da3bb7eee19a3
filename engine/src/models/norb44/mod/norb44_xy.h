#pragma once
// The Norb44 voice's XY pad: while a Sound is applied and the pad is on
// (`xy_mode` at 0.5 or above), the Sound's Variations blended at the pad's
// position (`xy_x`, `xy_y`) override control values before anything reads
// them. The blend reads the current value of every host parameter, so those
// are kept in one flat array, filled in place each block.

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "engine/src/controls/control.h"
#include "engine/src/design/engine_design.h"
#include "engine/src/design/trimmed_values.h"
#include "engine/src/models/norb44/mod/norb44_xy_morph.h"
#include "engine/src/models/norb44/norb44_state.h"
#include "engine/src/models/norb44/voice/norb44_settings.h"

namespace engine {

// The blend: given the Sound's prepared morph, every host parameter's
// current value (in `norb44_rows()` order) and the pad's position, writes
// the controls it changes into `out` (at most its size) and returns how
// many it wrote.
using Norb44XyMorph = std::size_t (*)(const Norb44XyMorphTable& table, std::span<const double> current, double x,
                                      double y, std::span<Norb44XyPair> out);

// The pad bound to a design's control slots: where each host parameter's
// value comes from and which slot a pair writes, the flat array of current
// values, room for every pair a blend can give and a copy of the values to
// write them over are all made here, so applying allocates nothing.
class Norb44XyPad {
 public:
  Norb44XyPad() = default;
  Norb44XyPad(const EngineDesign& design, const TrimmedSlots& slots);

  // Every host parameter's value in force (`norb44_rows()` order), as the
  // last pass that morphed read them.
  std::span<const double> current() const { return current_; }

  // The layers' mixers for a block: unity without a Sound, the Sound's own
  // with the pad off, their blend at the pad's place with it on. Allocates
  // nothing.
  std::array<LayerMix, 2> layer_mix(const Norb44State& state, const TrimmedSlots& values) const;

 private:
  friend const TrimmedSlots& apply_xy_pad(Norb44XyPad& pad, const Norb44State& state, const TrimmedSlots& values,
                                          Norb44XyMorph morph);

  // Per host parameter where its value comes from (its default when its
  // feature is switched off in this build), and the slot a pair writes.
  std::vector<Norb44SettingsSlots::Source> sources_;
  std::vector<std::optional<std::size_t>> slots_;
  // xy_mode, xy_x, xy_y.
  std::vector<Norb44SettingsSlots::Source> pad_sources_;
  std::vector<double> current_;
  std::vector<Norb44XyPair> pairs_;
  TrimmedSlots morphed_;
};

// The values the block reads: `values` itself without a Sound or with the
// pad off, else the pad's copy with every pair of the Sound's prepared
// blend written over them. Allocates nothing.
const TrimmedSlots& apply_xy_pad(Norb44XyPad& pad, const Norb44State& state, const TrimmedSlots& values,
                                 Norb44XyMorph morph = apply_prepared_xy_morph);

// The layers' mixers for a block, as Norb44XyPad::layer_mix, on a map of
// values.
std::array<LayerMix, 2> xy_layer_mix(const Norb44State& state, const EngineDesign& design, const ControlValues& values);

// The same on a map of values (every host parameter read with
// `control_value`); every pair replaces the entry of its name.
ControlValues apply_xy_pad(ControlValues values, const Norb44State& state, const EngineDesign& design,
                           Norb44XyMorph morph = apply_prepared_xy_morph);

}  // namespace engine
