/*
 * Gathers the kit's knob values into one StepsSettings record by two routes. The slot route
 * resolves the names once, in the binding, and then reads by slot; the map route looks the names
 * up on each call. Both have to fill the same fields, so a new knob must be added to each.
 */
#include "engine/src/models/kits/steps/steps_settings.h"

namespace engine {

StepsBinding::StepsBinding(const TrimmedSlots& values)
    : volume(values.slot("volume")),
      bass_swap(values.slot("bass_swap")),
      voice_level(values.slot("voice_level")),
      voice_tune(values.slot("voice_tune")),
      voice_decay(values.slot("voice_decay")),
      rows(steps_table(), values) {}

// `binding` must come from the same design as `values`, since a slot is only a position in them.
StepsSettings steps_settings(const StepsBinding& binding, const TrimmedSlots& values) {
  StepsSettings settings;
  settings.volume = values.value(binding.volume);
  settings.bass_swap = values.value(binding.bass_swap);
  settings.voice_level = values.value(binding.voice_level);
  settings.voice_tune = values.value(binding.voice_tune);
  settings.voice_decay = values.value(binding.voice_decay);
  for (std::size_t r = 0; r < kStepsChannels; ++r) settings.rows[r] = binding.rows.read(r, values);
  return settings;
}

StepsSettings steps_settings(const EngineDesign& design, const ControlValues& overrides) {
  // The overrides are merged first, so the kit knobs and the row controls below read the same map.
  const ControlValues values = overridden_control_values(design, overrides);
  const auto read = [&](const char* name) { return control_value(design.controls, name, values); };
  StepsSettings settings;
  settings.volume = read("volume");
  settings.bass_swap = read("bass_swap");
  settings.voice_level = read("voice_level");
  settings.voice_tune = read("voice_tune");
  settings.voice_decay = read("voice_decay");
  const auto table = steps_table();
  for (std::size_t r = 0; r < kStepsChannels; ++r) settings.rows[r] = kit_row_controls(design, table[r], values);
  return settings;
}

}  // namespace engine
