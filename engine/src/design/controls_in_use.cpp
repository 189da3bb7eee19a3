/*
 * Collects the names of declared controls that neither the design's features nor its families
 * claim. The design's kinds are worked out once and shared by the steps; the rows of
 * family_controls() then say which families exempt names from the stage check, which add notes and
 * in which phase. Notes go into one vector in a fixed order: stage check, Models families, module
 * patch, reference_pitch, pin envelope, AfterPatch families, gate and accent, Last families. The
 * steps written here do not look for repeats, so a name can occur twice.
 */
#include "engine/src/design/controls_in_use.h"

#include <algorithm>
#include <array>
#include <utility>

#include "engine/src/design/design_detection.h"
#include "engine/src/design/model_facts.h"

namespace engine {
namespace {

constexpr std::string_view kReferencePitch = "reference_pitch";
constexpr std::string_view kGatePulseWidth = "gate_pulse_width";
constexpr std::string_view kAccent = "accent";

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& names, std::string_view name) {
  return std::ranges::find(names, name) != names.end();
}

// sub_level shows the use of this table: its row below asks for "suboscillator", and the duophonic
// block lets it stand without that feature.
constexpr auto kDuophonicNames = std::to_array<std::string_view>(
    {"osc2_octave", "osc2_level", "osc1_level", "osc2_wave", "osc2_tune", "sub_level"});

// The control counts as used if has_feature finds the stage in the design. A name without a row is
// not judged by the stage check.
struct StageControl {
  std::string_view control;
  std::string_view stage;
};

// The first row of a name counts.
constexpr auto kStageControls = std::to_array<StageControl>({
    {"tuning", "oscillator"},          {"reference_pitch", "oscillator"},
    {"width", "oscillator"},           {"waveform_position", "oscillator"},
    {"octave", "oscillator"},          {"pitch_bend", "oscillator"},
    {"saw_on", "oscillator"},          {"pulse_on", "oscillator"},
    {"pwm_source", "oscillator"},      {"transpose", "oscillator"},
    {"bend", "oscillator"},            {"bend_pitch_depth", "oscillator"},
    {"oscillator_level", "oscillator"}, {"glide", "oscillator"},
    {"bend_range", "oscillator"},      {"cutoff", "filter"},
    {"resonance", "filter"},           {"env_mod", "filter"},
    {"filter_mode", "filter"},         {"filter_morph", "filter"},
    {"filter_lfo", "filter"},          {"filter_key_track", "filter"},
    {"bend_filter_depth", "filter"},   {"env_polarity", "filter"},
    {"filter_band", "filter"},         {"filter_velocity", "filter"},
    {"filter_invert", "filter"},       {"filter_attack", "filter"},
    {"filter_decay", "filter"},        {"filter_sustain", "filter"},
    {"filter_release", "filter"},      {"decay", "envelope"},
    {"gate_pulse_width", "envelope"},  {"attack", "envelope"},
    {"env_on", "envelope"},            {"env_off", "envelope"},
    {"env_trig", "envelope"},          {"sustain", "envelope"},
    {"release", "envelope"},           {"articulator_mode", "envelope"},
    {"volume", "amplifier"},           {"accent", "amplifier"},
    {"voices", "amplifier"},           {"vca_mode", "amplifier"},
    {"hold", "amplifier"},             {"pan", "amplifier"},
    {"out_drive", "amplifier"},        {"tempo", "sequencer"},
    {"steps_per_measure", "sequencer"}, {"lfo_rate", "lfo"},
    {"lfo_depth", "lfo"},              {"lfo_destination", "lfo"},
    {"lfo_delay", "lfo"},              {"lfo_trigger", "lfo"},
    {"lfo_shape", "lfo"},              {"oscillator2_fine", "oscillator2"},
    {"oscillator2_frequency", "oscillator2"}, {"oscillator2_sync", "oscillator2"},
    {"oscillator2_level", "oscillator2"}, {"oscillator2_waveform", "oscillator2"},
    {"oscillator2_width", "oscillator2"}, {"envelope2_attack", "envelope2"},
    {"envelope2_decay", "envelope2"},  {"envelope2_sustain", "envelope2"},
    {"envelope2_release", "envelope2"}, {"sub_level", "suboscillator"},
    {"noise_level", "noise"},          {"hpf_step", "highpass"},
    {"chorus_i", "chorus"},            {"chorus_ii", "chorus"},
    {"chorus_level", "chorus"},        {"path_mix", "bitpath"},
    {"bit_depth", "bitpath"},
});

bool has_control(const EngineDesign& d, std::string_view name) {
  return std::ranges::find(d.controls, name, &Control::name) != d.controls.end();
}

// The stage step's exemptions: the families' own controls, and the
// duophonic allocation's, found once per design rather than once per
// control.
struct StageExemptions {
  // Holds no null entries, because exempt calls each one without testing it.
  std::vector<OwnsControl> families;
  bool duophonic;

  StageExemptions(const EngineDesign& d, const DesignKinds& kinds)
      : duophonic(has_block_ids(d, {"duophonic-oscillator-allocation"})) {
    for (const FamilyControls& row : family_controls()) {
      if (row.stage_exempt != nullptr && kinds.has(row.family)) {
        families.push_back(row.stage_exempt);
      }
    }
  }

  // One owner is enough. With no exempting family present any_of is false, and the duophonic names
  // alone decide.
  bool exempt(std::string_view name) const {
    return std::ranges::any_of(families, [&](OwnsControl owns) { return owns(name); }) ||
           (duophonic && listed(kDuophonicNames, name));
  }
};

// Within a phase the families speak in the row order of family_controls(), so that order shows in
// the result. A null note_unused means the family adds nothing.
void note_families(const EngineDesign& d, const DesignKinds& kinds, NotePhase phase,
                   std::vector<std::string_view>& out) {
  for (const FamilyControls& row : family_controls()) {
    if (row.phase == phase && row.note_unused != nullptr && kinds.has(row.family)) {
      row.note_unused(d, out);
    }
  }
}

// fact picks a bool column of the row, for example &FamilyControls::claims_gate_and_accent. The
// flag counts only if the row's family is present in the design.
bool any_family(const DesignKinds& kinds, bool FamilyControls::*fact) {
  return std::ranges::any_of(family_controls(), [&](const FamilyControls& row) {
    return row.*fact && kinds.has(row.family);
  });
}

bool draws_ms20_or_own(const DesignModules& modules) {
  return modules.own_controls ||
         std::ranges::any_of(modules.modules, [](const DesignModule& module) {
           return module.type.size() >= 5 && module.type.starts_with("ms20-");
         });
}

bool keeps_reference_pitch(const EngineDesign& d, const DesignKinds& kinds) {
  if (any_family(kinds, &FamilyControls::keeps_reference_pitch) ||
      d.ir.design == "velmor_cabinet") {
    return true;
  }
  // Without the empty() test a modular patch with no modules would keep the control, since none_of
  // is true for an empty range.
  if (!d.modules || d.modules->kind != "modular" || d.modules->modules.empty()) return false;
  return std::ranges::none_of(d.modules->modules, [](const DesignModule& module) {
    return module.type.starts_with("ms20-");
  });
}

}  // namespace

// Returns views, so the text behind the design's control names must outlive the result.
std::vector<std::string_view> unused_control_notes(const EngineDesign& d) {
  std::vector<std::string_view> out;

  const DesignKinds kinds = design_kinds(d);
  const StageExemptions exemptions(d, kinds);
  for (const Control& control : d.controls) {
    // Comes before the row lookup because a family may own a name such as cutoff without the stage
    // its row asks for.
    if (exemptions.exempt(control.name)) continue;
    const auto row = std::ranges::find(kStageControls, control.name, &StageControl::control);
    if (row != kStageControls.end() && !has_feature(d, row->stage)) out.push_back(control.name);
  }

  note_families(d, kinds, NotePhase::Models, out);
  if (d.modules && draws_ms20_or_own(*d.modules)) {
    for (const Control& control : d.controls) {
      // A dotted name passes, so vco.cutoff would stay off the list and cutoff would go on it,
      // even if a family owns it.
      if (control.name.find('.') == std::string_view::npos) out.push_back(control.name);
    }
  }
  if (has_control(d, "reference_pitch") && !keeps_reference_pitch(d, kinds)) {
    out.push_back(kReferencePitch);
  }
  if (std::ranges::any_of(d.stages, [](const StageEntry& s) { return s.id == "MODEL_PIN_ENVELOPE"; })) {
    // attack being present is what lists gate_pulse_width; accent is listed on its own presence.
    if (has_control(d, "attack")) out.push_back(kGatePulseWidth);
    if (has_control(d, "accent")) out.push_back(kAccent);
  }
  // A family's phase fixes where its names land: here they follow the patch and pin envelope
  // notes, and Last puts them after the gate and accent notes.
  note_families(d, kinds, NotePhase::AfterPatch, out);
  if (any_family(kinds, &FamilyControls::claims_gate_and_accent)) {
    // Nothing checks whether the pin envelope step already added these names, so a design that
    // meets both conditions can list them twice.
    if (has_control(d, kGatePulseWidth)) out.push_back(kGatePulseWidth);
    if (has_control(d, kAccent)) out.push_back(kAccent);
  }
  note_families(d, kinds, NotePhase::Last, out);
  return out;
}

}  // namespace engine
