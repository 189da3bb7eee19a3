/*
 * Gathers the kit's controls into one PadsSettings record and turns a row of it into the
 * parameters of a strike. The record is filled either through slots that PadsBinding looked up
 * beforehand or by name from a design with overrides. Both ways take their names from the same two
 * helpers and their pads from pads_pad_name, and must be changed together to keep giving equal
 * records. pads_voice_params then does the range limiting, so the record itself holds raw values.
 */
#include "engine/src/models/kits/pads/pads_settings.h"

#include <algorithm>
#include <string>
#include <string_view>

namespace engine {
namespace {

// Row 0, whose id is "bass", with item "tone" gives "synth_bass_tone".
std::string pads_module_control(std::size_t row, std::string_view item) {
  return "synth_" + std::string(pads_voice_table()[row].id) + "_" + std::string(item);
}

// The pad's control of `row`, or none for a voice no pad strikes.
std::optional<std::string> pads_pad_control(std::size_t row, std::string_view item) {
  // The pad's name can differ from the voice's id: row 0 with "level" gives "kick_level", while
  // the ride gives none.
  const std::optional<std::string_view> pad = pads_pad_name(pads_voice_table()[row].id);
  if (!pad) return std::nullopt;
  return std::string(*pad) + "_" + std::string(item);
}

// Every control through `read(name)`; a voice with no pad reads none.
template <class Read>
PadsSettings pads_read_all(Read read) {
  PadsSettings settings;
  settings.out_level = read("out_level");
  settings.source = read("source");
  settings.swing = read("swing");
  settings.pattern = read("pattern");
  settings.synth_level = read("synth_level");
  settings.synth_tone = read("synth_tone");
  for (std::size_t r = 0; r < kPadsRowCount; ++r) {
    PadsRowSettings& row = settings.rows[r];
    row.tone = read(pads_module_control(r, "tone"));
    row.decay = read(pads_module_control(r, "decay"));
    const std::optional<std::string> level = pads_pad_control(r, "level");
    row.has_pad = level.has_value();
    if (level) {
      row.pad_level = read(*level);
      // Both names rest on the same pad lookup, so a level name that exists means the decay name
      // does too and the dereference has a value.
      row.pad_decay = read(*pads_pad_control(r, "decay"));
    }
  }
  return settings;
}

}  // namespace

PadsBinding::PadsBinding(const TrimmedSlots& values)
    : out_level(values.slot("out_level")),
      source(values.slot("source")),
      swing(values.slot("swing")),
      pattern(values.slot("pattern")),
      synth_level(values.slot("synth_level")),
      synth_tone(values.slot("synth_tone")) {
  // The control names are built as strings here, once, so that reading through the binding needs
  // no string building. A voice with no pad keeps its two pad slots empty.
  for (std::size_t r = 0; r < kPadsRowCount; ++r) {
    Row& row = rows[r];
    row.tone = values.slot(pads_module_control(r, "tone"));
    row.decay = values.slot(pads_module_control(r, "decay"));
    if (const std::optional<std::string> level = pads_pad_control(r, "level")) {
      row.pad_level = values.slot(*level);
      row.pad_decay = values.slot(*pads_pad_control(r, "decay"));
    }
  }
}

// The binding holds slot numbers, not names, so `values` must have the same slot layout as the set
// the binding was made from.
PadsSettings pads_settings(const PadsBinding& binding, const TrimmedSlots& values) {
  PadsSettings settings;
  settings.out_level = values.value(binding.out_level);
  settings.source = values.value(binding.source);
  settings.swing = values.value(binding.swing);
  settings.pattern = values.value(binding.pattern);
  settings.synth_level = values.value(binding.synth_level);
  settings.synth_tone = values.value(binding.synth_tone);
  for (std::size_t r = 0; r < kPadsRowCount; ++r) {
    const PadsBinding::Row& slots = binding.rows[r];
    PadsRowSettings& row = settings.rows[r];
    row.tone = values.value(slots.tone);
    row.decay = values.value(slots.decay);
    // Decided by the voice table and not by whether a slot was found, as in the by-name form.
    row.has_pad = pads_pad_name(pads_voice_table()[r].id).has_value();
    if (row.has_pad) {
      row.pad_level = values.value(slots.pad_level);
      row.pad_decay = values.value(slots.pad_decay);
    }
  }
  return settings;
}

PadsSettings pads_settings(const EngineDesign& design, const ControlValues& overrides) {
  const ControlValues values = overridden_control_values(design, overrides);
  return pads_read_all([&](const std::string& name) { return control_value(design.controls, name, values); });
}

KitVoiceParams pads_voice_params(const PadsSettings& settings, std::size_t row, double velocity,
                                 bool with_pad) {
  const PadsRowSettings& controls = settings.rows[row];
  double level = std::clamp(settings.synth_level, 0.0, 1.0);
  const double module_decay = std::max(controls.decay, 0.005);
  // Zero means that no pad takes part. A real pad's ring is at least 0.005, so the test below
  // cannot confuse the two, and neither reciprocal divides by zero. A module ring of 0.6 with a
  // pad ring of 0.3 gives 1 / (3.33 + 1.67) = 0.2.
  double pad_decay = 0.0;
  if (with_pad && controls.has_pad) {
    level *= std::clamp(controls.pad_level, 0.0, 1.0);
    pad_decay = std::max(controls.pad_decay, 0.005);
  }
  // The two rings combine like parallel resistors: the shorter wins.
  const double decay = pad_decay > 0.0 ? 1.0 / (1.0 / pad_decay + 1.0 / module_decay) : module_decay;
  KitVoiceParams params;
  params.level = std::clamp(level, 0.0, 1.0);
  params.tune = 0.0;
  params.attack = 0.0;
  // The combined ring can fall under the floor of its parts: 0.005 with 0.005 gives 0.0025, which
  // is raised back to 0.005.
  params.decay = std::clamp(decay, 0.005, 4.0);
  params.velocity = std::clamp(velocity, 0.0, 1.0);
  params.noise = 0.0;
  // The shared tone shifts each voice's own by up to 0.4 either way, and 0.5 leaves it alone. A
  // voice at 0.3 with the shared tone at 0.25 gets 0.3 - 0.2 = 0.1; one at 0.8 with 1.0 reaches
  // 1.2 and is held to 1.
  params.tone = std::clamp(std::clamp(controls.tone, 0.0, 1.0) + (std::clamp(settings.synth_tone, 0.0, 1.0) - 0.5) * 0.8,
                           0.0, 1.0);
  params.width = 0.5;
  params.start = 0.0;
  return params;
}

}  // namespace engine
