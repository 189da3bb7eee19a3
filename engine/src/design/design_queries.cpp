/*
 * Answers what pitch, octave, glide and cutoff an instantiated design gives, and which control
 * values are in force. The small rules at the top take a value or its absence, and the map form
 * and the slot form of the octave, legato, articulator and cutoff queries share them, so the two
 * agree. A VoiceBinding looks up its slots and design tests once and is then passed along with the
 * TrimmedSlots it was made from. refresh_effective_values keeps such slots current after a stored
 * value changes.
 */
#include "engine/src/design/design_queries.h"

#include <cmath>
#include <string>

#include "common/saturating.h"
#include "engine/src/design/design_detection.h"
#include "engine/src/design/model_facts.h"
#include "engine/src/documents/name_helpers.h"

namespace engine {
namespace {

// Note 81 with a4 at 440 gives 2^(12/12) * 440 = 880. Fractional notes work too: 69.5 lies a
// quarter tone above a4.
double equal_tempered(double note, double a4) { return std::pow(2.0, (note - 69.0) / 12.0) * a4; }

// The rules of the value queries, on a control's value or its absence.
bool legato_rule(std::optional<double> glide_legato, bool legato) {
  // Without the control, or with it below 0.5, the answer is true; from 0.5 up the caller's legato
  // flag decides.
  return glide_legato && *glide_legato >= 0.5 ? legato : true;
}
// An absent control gives false, unlike a control at 0. A value of 0.4 rounds to 0 and gives true,
// 0.5 rounds to 1 and gives false.
bool articulator_rule(std::optional<double> mode) { return mode && common::round_half_away(*mode) <= 0.0; }
double octave_rule(std::optional<double> octave) {
  // Rounding first keeps the factor on whole octaves: 1.5 rounds to 2 and gives 4, -1.4 rounds to
  // -1 and gives 0.5.
  return octave ? std::pow(2.0, common::round_half_away(*octave)) : 1.0;
}

std::optional<double> named_value(const EngineDesign& design, std::string_view name,
                                  const ControlValues& values) {
  // The rules treat an absent control differently from any value, so presence is settled before
  // the value is read.
  if (find_control(design.controls, name) == nullptr) return std::nullopt;
  return control_value(design.controls, name, values);
}

// Steps 2 to 4 of the cutoff: the pot law, the knob's calibration, the
// 20 Hz to 16 kHz sweep.
double cutoff_from_position(const EngineDesign& design, const KnobCalibration* trims, double v) {
  // The calibration works on the position after the pot law; in the other order its offset would
  // be bent by the taper curve. Without a trims table, or without a "cutoff" entry in it, the
  // tapered position goes on unchanged.
  v = apply_taper_code(taper_code_of(design.tapers, "cutoff"), v);
  if (trims != nullptr) {
    if (const auto trim = trims->find(std::string_view("cutoff")); trim != trims->end()) {
      const auto& [scale, offset, gain] = trim->second;
      v = calibrated_knob(v, scale, offset, gain);
    }
  }
  return knob_cutoff_hz(v);
}

}  // namespace

std::optional<std::string> no_oscillator_note(std::span<const DesignFeature> features) {
  const DesignFeature* first = nullptr;
  for (const DesignFeature& feature : features) {
    if (feature.name != "oscillator") continue;
    // One entry that is on settles the matter even after others that are off, so the first one's
    // note is held back until the loop ends.
    if (feature.on()) return std::nullopt;
    if (first == nullptr) first = &feature;
  }
  return "the design has no oscillator block, so there is no source and the render is silent (" +
         (first != nullptr ? first->note : std::string()) + ")";
}

double note_frequency(const EngineDesign& design, double note) {
  const ModelFacts facts = design_facts(design);
  // The Strap test comes before the Copy test here and in the bound form below; both need the same
  // order to agree on a design that passes both.
  if (facts.strap_panel) {
    return equal_tempered(note, control_value(design.controls, "reference_pitch",
                                              trimmed_control_values(design)));
  }
  if (facts.copy_pitch) return copy_note_pitch(design, note);
  return equal_tempered(note, 440.0);
}

double reference_note(const EngineDesign& design) {
  if (const std::optional<double> note = design_facts(design).reference_note) return *note;
  const double pitch = control_value(design.controls, "reference_pitch", ControlValues{});
  // The inverse of equal_tempered at 440 Hz: a pitch of 220 gives 69 + 12 * (-1) = 57.
  return 69.0 + 12.0 * std::log2(pitch / 440.0);
}

double octave_factor(const EngineDesign& design, const ControlValues& values) {
  return octave_rule(named_value(design, "octave", values));
}

double octave_factor(const TrimmedSlots& values, std::optional<std::size_t> octave_slot) {
  // The explicit optional gives both branches a common type, which double and nullopt lack.
  return octave_rule(octave_slot ? std::optional<double>(values.value(*octave_slot)) : std::nullopt);
}

bool legato_glide(const EngineDesign& design, bool legato, const ControlValues& values) {
  return legato_rule(named_value(design, "glide_legato", values), legato);
}

bool articulator_mode_first(const EngineDesign& design, const ControlValues& values) {
  return articulator_rule(named_value(design, "articulator_mode", values));
}

ControlValues effective_values(const EngineDesign& design, const ControlValues& overrides) {
  ControlValues values = overridden_control_values(design, overrides);
  // The voice steps run on the finished map, so they see the overrides, and an entry they set is
  // not overwritten by one.
  console_selected_voice_values(design, values);
  dust_selected_voice_values(design, values);
  return values;
}

void refresh_effective_values(const EngineDesign& design, const KitVoiceSlots& kits,
                              TrimmedSlots& values, std::string_view key) {
  if (key.empty()) {
    values.refresh(design);
    // The full refresh puts stored values back into the slots, so the kit step has to run again
    // after it.
    kits.apply(design, values);
    return;
  }
  const std::optional<std::size_t> slot = values.slot(key);
  if (!slot) return;
  values.refresh_slot(design, *slot);
  // A slot outside the kit step's reach leaves the earlier kit entries valid, so the second pass
  // is skipped.
  if (kits.touches(*slot)) kits.apply(design, values);
}

double cutoff_setting(const EngineDesign& design, const KnobCalibration* trims,
                      const ControlValues& values) {
  return cutoff_from_position(design, trims, control_value(design.controls, "cutoff", values));
}

double cutoff_setting(const EngineDesign& design, const KnobCalibration* trims,
                      const TrimmedSlots& values) {
  return cutoff_from_position(design, trims, values.value(std::string_view("cutoff")));
}

bool block_matches_keys(std::span<const std::string_view> keys, const ModelBlock& block) {
  const std::string name = slugify(block.name);
  const std::string id = slugify(block.id);
  for (const std::string_view key : keys) {
    const std::string slug = slugify(key);
    // Keys need a slug that is not empty, since every string starts with the empty one.
    if (name.starts_with(slug) || id.starts_with(slug)) return true;
  }
  return false;
}

// An empty slot means the values hold no control of that name, so a reader tests the optional
// before using it.
VoiceBinding::VoiceBinding(const EngineDesign& design, const TrimmedSlots& values)
    : strap(design_facts(design).strap_panel),
      titan(design_facts(design).titan_layers),
      triple(design_facts(design).pilot_legato),
      hold(values.slot("hold")),
      porta(values.slot("porta")),
      glide(values.slot("glide")),
      glide_legato(values.slot("glide_legato")),
      articulator_mode(values.slot("articulator_mode")),
      voice_mode(values.slot("voice_mode")),
      legato(values.slot("legato")),
      reference_pitch(values.slot("reference_pitch")),
      copy(design, values) {}

double note_frequency(const VoiceBinding& bound, const TrimmedSlots& values, double note) {
  if (bound.strap) return equal_tempered(note, values.value(bound.reference_pitch));
  if (bound.copy.copy) return copy_note_pitch(bound.copy, values, note);
  return equal_tempered(note, 440.0);
}

bool legato_glide(const VoiceBinding& bound, const TrimmedSlots& values, bool legato) {
  const auto glide_legato =
      bound.glide_legato ? std::optional<double>(values.value(*bound.glide_legato)) : std::nullopt;
  return legato_rule(glide_legato, legato);
}

bool articulator_mode_first(const VoiceBinding& bound, const TrimmedSlots& values) {
  const auto mode = bound.articulator_mode
                        ? std::optional<double>(values.value(*bound.articulator_mode))
                        : std::nullopt;
  return articulator_rule(mode);
}

}  // namespace engine
