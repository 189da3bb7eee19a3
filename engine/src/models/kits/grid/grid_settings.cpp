/*
 * Reads the Grid's controls into one GridSettings record and turns that record into strike
 * parameters, a mix gain and a filter corner. Two readers fill the same record: one through slot
 * numbers found once by GridBinding, the other by name from a design with overrides. The limits
 * are applied afterwards, in the functions that use the record, so both routes get the same
 * treatment.
 */
#include "engine/src/models/kits/grid/grid_settings.h"

#include <algorithm>
#include <string>
#include <string_view>

namespace engine {
namespace {

// Both readers build row names here, which keeps them on the same controls.
std::string grid_row_control(std::size_t row, std::string_view suffix) {
  std::string name(grid_voices[row].id);
  name += '_';
  name += suffix;
  return name;
}

// Every control through `read(name)`: the kit's own, then each row's.
template <class Read>
GridSettings grid_read_all(Read read) {
  GridSettings settings;
  settings.voice_level = read("voice_level");
  settings.voice_pitch = read("voice_pitch");
  settings.voice_decay = read("voice_decay");
  settings.threshold = read("threshold");
  settings.tune = read("tune");
  settings.mix = read("mix");
  settings.filter = read("filter");
  for (std::size_t r = 0; r < kGridRowCount; ++r) {
    // The values follow the field order of GridRowSettings: level, pitch, decay. A new control
    // must be added here, in GridBinding and in the slot reader alike.
    settings.rows[r] = {read(grid_row_control(r, "level")), read(grid_row_control(r, "pitch")),
                        read(grid_row_control(r, "decay"))};
  }
  return settings;
}

}  // namespace

GridBinding::GridBinding(const TrimmedSlots& values)
    : voice_level(values.slot("voice_level")),
      voice_pitch(values.slot("voice_pitch")),
      voice_decay(values.slot("voice_decay")),
      threshold(values.slot("threshold")),
      tune(values.slot("tune")),
      mix(values.slot("mix")),
      filter(values.slot("filter")) {
  for (std::size_t r = 0; r < kGridRowCount; ++r) {
    rows[r] = {values.slot(grid_row_control(r, "level")), values.slot(grid_row_control(r, "pitch")),
               values.slot(grid_row_control(r, "decay"))};
  }
}

GridSettings grid_settings(const GridBinding& binding, const TrimmedSlots& values) {
  GridSettings settings;
  settings.voice_level = values.value(binding.voice_level);
  settings.voice_pitch = values.value(binding.voice_pitch);
  settings.voice_decay = values.value(binding.voice_decay);
  settings.threshold = values.value(binding.threshold);
  settings.tune = values.value(binding.tune);
  settings.mix = values.value(binding.mix);
  settings.filter = values.value(binding.filter);
  for (std::size_t r = 0; r < kGridRowCount; ++r) {
    const GridBinding::Row& slots = binding.rows[r];
    settings.rows[r] = {values.value(slots.level), values.value(slots.pitch), values.value(slots.decay)};
  }
  return settings;
}

GridSettings grid_settings(const EngineDesign& design, const ControlValues& overrides) {
  // The overrides are merged once, before the many lookups by name.
  const ControlValues values = overridden_control_values(design, overrides);
  return grid_read_all([&](const std::string& name) { return control_value(design.controls, name, values); });
}

// Row and kit-wide values are limited first and their combination again. Pitches of 12 and 24 sum
// to 36 semitones and are held to 24. A kit decay of 0.8 s doubles a row's 0.3 s to 0.6 s; with
// both at 0 the floors give 0.05 × 0.005, which is raised to 0.005 s.
KitVoiceParams grid_voice_params(const GridSettings& settings, std::size_t row, double velocity) {
  const GridRowSettings& own = settings.rows[row];
  KitVoiceParams params;
  params.level = std::clamp(std::clamp(own.level, 0.0, 1.0) * std::clamp(settings.voice_level, 0.0, 1.0), 0.0, 1.0);
  params.tune = std::clamp(std::clamp(own.pitch, -12.0, 12.0) + std::clamp(settings.voice_pitch, -24.0, 24.0) +
                               settings.tune / 100.0,
                           -24.0, 24.0);
  params.attack = 0.0;
  // At 0.4 s the kit-wide decay leaves each row's own as it is.
  params.decay =
      std::clamp(std::max(settings.voice_decay / 0.4, 0.05) * std::max(own.decay, 0.005), 0.005, 4.0);
  const double v = std::clamp(velocity, 0.0, 1.0);
  const double h = std::clamp(settings.threshold, 0.0, 1.0);
  // The comparison is strict, so a threshold of 1 silences even a full strike, while a threshold
  // of 0 passes any velocity above 0. A velocity that passes is kept whole, not reduced by the
  // threshold.
  params.velocity = v > h ? v : 0.0;
  return params;
}

KitVoiceParams grid_voice_params(const EngineDesign& design, std::size_t row, const ControlValues& overrides,
                                 double velocity) {
  return grid_voice_params(grid_settings(design, overrides), row, velocity);
}

double grid_mix_gain(const GridSettings& settings) { return std::clamp(settings.mix, 0.0, 2.0); }

double grid_filter_hz(const GridSettings& settings) {
  // A filter control that reads 0 gives the 20 Hz corner, not a bypass.
  return settings.filter > 20000.0 ? 20000.0 : std::max(settings.filter, 20.0);
}

}  // namespace engine
