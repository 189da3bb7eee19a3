/*
 * Gathers the kit's controls into one TouchSettings record by either of two routes. The binding
 * looks up each control's slot by name once, and later reads go through those slots without
 * building names. The other route looks each name up in a design with overrides laid over it. A
 * new control has to be added to the binding, the slot reader and the named reader alike, or the
 * two routes stop agreeing.
 */
#include "engine/src/models/kits/touch/touch_settings.h"

#include <string>
#include <string_view>

#include "engine/src/models/kits/touch/touch_voices.h"

namespace engine {
namespace {

// Joins the row's id and the suffix, so row 0 with "pitch" gives "low_pitch". Changing an id in
// the voice table therefore changes which controls are read.
std::string touch_band_control(std::size_t row, std::string_view suffix) {
  return std::string(touch_voice_table()[row].id) + "_" + std::string(suffix);
}

// Every control through `read(name)`, in one order for both forms.
template <class Read>
TouchSettings touch_read_all(Read read) {
  TouchSettings settings;
  settings.osc_tune = read("osc_tune");
  settings.osc_width = read("osc_width");
  settings.noise_mix = read("noise_mix");
  settings.noise_colour = read("noise_colour");
  settings.out_level = read("out_level");
  for (std::size_t row = 0; row < kTouchRows; ++row) {
    settings.pitch[row] = read(touch_band_control(row, "pitch"));
    settings.decay[row] = read(touch_band_control(row, "decay"));
  }
  return settings;
}

}  // namespace

TouchBinding::TouchBinding(const TrimmedSlots& values)
    : osc_tune(values.slot("osc_tune")),
      osc_width(values.slot("osc_width")),
      noise_mix(values.slot("noise_mix")),
      noise_colour(values.slot("noise_colour")),
      out_level(values.slot("out_level")) {
  for (std::size_t row = 0; row < kTouchRows; ++row) {
    pitch[row] = values.slot(touch_band_control(row, "pitch"));
    decay[row] = values.slot(touch_band_control(row, "decay"));
  }
}

// `values` must have the same slot layout as the one the binding was made from, since the slots
// are used as they stand.
TouchSettings touch_settings(const TouchBinding& binding, const TrimmedSlots& values) {
  TouchSettings settings;
  settings.osc_tune = values.value(binding.osc_tune);
  settings.osc_width = values.value(binding.osc_width);
  settings.noise_mix = values.value(binding.noise_mix);
  settings.noise_colour = values.value(binding.noise_colour);
  settings.out_level = values.value(binding.out_level);
  for (std::size_t row = 0; row < kTouchRows; ++row) {
    settings.pitch[row] = values.value(binding.pitch[row]);
    settings.decay[row] = values.value(binding.decay[row]);
  }
  return settings;
}

TouchSettings touch_settings(const EngineDesign& design, const ControlValues& overrides) {
  // The overrides are merged once, before the reads, so all fields come from the same set of
  // values.
  const ControlValues values = overridden_control_values(design, overrides);
  return touch_read_all([&](const std::string& name) { return control_value(design.controls, name, values); });
}

}  // namespace engine
