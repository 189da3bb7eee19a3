/*
 * Tells shared code what it needs to know about a design's model families, and collects the
 * design's controls that its models have no use for. One path turns the design's kinds into a
 * plain record of flags and an optional reference note. The other is a constant table, a row per
 * family, whose function pointers test a control's name or append unused names to a caller's list.
 * Those functions rest on name lists kept here, on ownership tests declared elsewhere, or on the
 * design's features and stage graph. Apart from one sorted name list built on first use, nothing
 * here changes at run time.
 */
#include "engine/src/design/model_facts.h"

#include <algorithm>
#include <array>
#include <initializer_list>

#include "engine/src/design/owns_control.h"
#include "engine/src/controls/control_names.h"
#include "engine/src/controls/norb44_controls.h"
#include "engine/src/design/design_detection.h"
#include "engine/src/tables/strap.h"
#include "engine/src/tables/wave.h"

namespace engine {
namespace {

// True when the design belongs to at least one of the listed families; an empty list gives false.
// Families are not exclusive, so several may hold at once.
bool has(const DesignKinds& kinds, std::initializer_list<DesignFamily> families) {
  return std::ranges::any_of(families, [&](DesignFamily f) { return kinds.has(f); });
}

// A name left out of this list is reported as unused on a Pilot design, so a control the model
// starts to read must be added here. The order is free, because the search goes through the whole
// list.
constexpr auto kPilotNames = std::to_array<std::string_view>(
    {"osc1_octave", "osc2_octave", "osc3_octave", "osc1_wave", "osc2_wave", "osc3_wave",
     "osc1_tune", "osc2_tune", "osc3_tune", "osc1_key", "osc2_key", "osc3_key", "osc2_sync",
     "osc3_sync", "mix_osc1", "mix_osc2", "mix_osc3", "mix_osc1_on", "mix_osc2_on", "mix_osc3_on",
     "noise_level", "mix_noise_on", "cutoff", "resonance", "env_mod", "filter_key_track",
     "filter_space", "filter_lp_on", "filter_hp_on", "filter_link", "envelope2_attack",
     "envelope2_decay", "envelope2_sustain", "envelope2_release", "attack", "decay", "sustain",
     "release", "lfo_rate", "lfo_depth", "lfo_wave", "mod_amount", "mod_wheel", "bus_lfo_pitch",
     "bus_lfo_filter", "bus_lfo_wave", "bus_wheel_pitch", "bus_wheel_filter", "bus_wheel_wave",
     "bus_pad_pitch", "bus_pad_filter", "bus_pad_wave", "pad_x", "pad_y", "pad_x_amount",
     "pad_y_amount", "pad_hold", "glide", "porta", "legato", "tuning", "bend", "bend_pitch_depth",
     "tuning_tone", "volume", "mix_ext", "mix_ext_on", "ext_patch", "rear_view"});
// The array takes its size from the list, so this count stops the build when a name is added or
// dropped by accident. A deliberate change must update both. It does not notice a misspelled name
// or one swapped for another.
static_assert(kPilotNames.size() == 69);

// Serves two columns of the Table family's row: the controls its stage step leaves alone and the
// ones not noted as unused. Adding a name therefore changes both answers. "reference_pitch" is
// listed because the same row says the voice tunes to it.
constexpr auto kTableNames = std::to_array<std::string_view>(
    {"voice_mode", "legato", "hold", "wave", "table", "detune", "tune", "osc_level", "sub_level",
     "noise_level", "wave_env", "wave_lfo", "cutoff", "resonance", "filter_env", "key_follow",
     "vel_cutoff", "drive", "slope", "env_invert", "res_env", "amp_a", "amp_d", "amp_s", "amp_r",
     "filt_a", "filt_d", "filt_s", "filt_r", "wave_a", "wave_d", "wave_s", "wave_r", "lfo_rate",
     "lfo_depth", "lfo_delay", "lfo_shape", "bend", "bend_range", "mod_wheel", "volume",
     "reference_pitch"});
static_assert(kTableNames.size() == 42);

// Both layers are spelled out, so a control that exists per layer needs an "l1_" and an "l2_"
// entry. With only one of them, the other layer's control would be noted as unused. Like the
// Table's list, it also decides the stage exemption.
constexpr auto kTitanNames = std::to_array<std::string_view>(
    {"tuning", "volume", "l1_pw", "l1_pwm_depth", "l1_det", "l1_brill", "l1_hpf_cut", "l1_hpf_res",
     "l1_lpf_cut", "l1_lpf_res", "l1_vcf_il", "l1_vcf_al", "l1_vcf_atk", "l1_vcf_dec",
     "l1_vcf_rel", "l1_amp_il", "l1_amp_al", "l1_amp_atk", "l1_amp_dec", "l1_amp_rel", "l1_level",
     "l1_saw", "l1_sqr", "l1_pwm", "l1_sub", "l1_vib", "l1_trm", "l1_rng", "l1_bnd", "l2_pw",
     "l2_pwm_depth", "l2_det", "l2_brill", "l2_hpf_cut", "l2_hpf_res", "l2_lpf_cut", "l2_lpf_res",
     "l2_vcf_il", "l2_vcf_al", "l2_vcf_atk", "l2_vcf_dec", "l2_vcf_rel", "l2_amp_il", "l2_amp_al",
     "l2_amp_atk", "l2_amp_dec", "l2_amp_rel", "l2_level", "l2_saw", "l2_sqr", "l2_pwm", "l2_sub",
     "l2_vib", "l2_trm", "l2_rng", "l2_bnd", "mix_bal", "layer_mode", "voice_mode", "vib_spd",
     "vib_depth", "vib_dly", "trem_spd", "trem_depth", "ring_frq", "ring_lvl", "ring_env",
     "sub_lvl", "sub_oct", "touch_on", "touch_pit", "touch_brl", "touch_lvl", "touch_amt",
     "ribbon", "stick_cut", "bend_on", "octave", "bend", "bend_pitch_depth", "bend_filter_depth",
     "hold", "voices"});
static_assert(kTitanNames.size() == 83);

// Also used for both the stage exemption and the unused notes.
constexpr auto kStrainNames = std::to_array<std::string_view>(
    {"volume", "pan", "tuning", "transpose", "bend", "bend_range", "glide", "key_mode",
     "twin_mode", "twin_detune", "twin_spread", "hold", "voices", "punch", "osc1_shape",
     "osc1_wave", "osc1_pw", "osc1_semitone", "osc1_keyfollow", "osc2_shape", "osc2_wave",
     "osc2_pw", "osc2_semitone", "osc2_detune", "osc2_fm", "osc2_sync", "osc2_env", "osc2_fm_env",
     "osc2_keyfollow", "osc_sub_shape", "osc_sub_level", "noise_level", "osc_balance",
     "osc_volume", "filter_cutoff", "filter_res_1", "filter_env_1", "filter_key_1",
     "filter_mode_1", "filter_cutoff_2", "filter_res_2", "filter_env_2", "filter_key_2",
     "filter_mode_2", "filter_balance", "filter_routing", "filter_saturation", "env1_attack",
     "env1_decay", "env1_sustain", "env1_time", "env1_release", "env2_attack", "env2_decay",
     "env2_sustain", "env2_time", "env2_release", "lfo1_rate", "lfo1_shape", "lfo1_pitch1",
     "lfo1_pitch2", "lfo1_pw", "lfo1_reso", "lfo2_rate", "lfo2_shape", "lfo2_shape_amt",
     "lfo2_fm", "lfo2_cutoff1", "lfo2_cutoff2", "lfo2_pan", "lfo3_rate", "lfo3_shape",
     "mod1_amt", "mod2_amt", "mod3_amt", "mod4_amt", "mod5_amt", "lfo3_amount", "lfo3_dest",
     "chorus_mix", "chorus_rate", "chorus_depth", "chorus_feedback", "delay_send", "delay_time",
     "delay_feedback", "delay_rate", "delay_depth", "arp_mode", "arp_octaves", "arp_clock",
     "clock_tempo", "osc1_fm"});
static_assert(kStrainNames.size() == 93);

// Close to the Pilot's list but not a subset to be swapped for it: "osc1_tune", "osc1_key" and
// "release" are missing here, so a Mini design that has them gets them noted while a Pilot design
// does not.
constexpr auto kMiniNames = std::to_array<std::string_view>(
    {"tuning", "glide", "porta", "mod_mix", "osc_mod_on", "filter_mod_on", "osc3_key",
     "osc1_octave", "osc2_octave", "osc3_octave", "osc1_wave", "osc2_wave", "osc3_wave",
     "osc2_tune", "osc3_tune", "mix_osc1", "mix_osc2", "mix_osc3", "mix_osc1_on", "mix_osc2_on",
     "mix_osc3_on", "noise_level", "mix_noise_on", "cutoff", "resonance", "env_mod",
     "filter_kbd_1", "filter_kbd_2", "envelope2_attack", "envelope2_decay", "envelope2_sustain",
     "attack", "decay", "sustain", "volume", "main_on", "bend", "bend_pitch_depth", "mod_wheel",
     "a440_on", "phones", "mix_ext", "mix_ext_on", "ext_patch", "rear_view"});
static_assert(kMiniNames.size() == 45);

// Read for the stage exemption as well; the notes drawn from it come in the later phase, after the
// patch's and the stages' notes.
constexpr auto kSextetNames = std::to_array<std::string_view>(
    {"tempo", "steps_per_measure", "tuning", "volume", "bend", "bend_pitch_depth", "osc1_freq",
     "osc1_fine", "osc1_saw", "osc1_pulse", "osc1_tri", "osc1_pw", "osc1_shape", "osc1_key",
     "osc2_freq", "osc2_fine", "osc2_saw", "osc2_pulse", "osc2_tri", "osc2_pw", "osc2_shape",
     "osc2_sync", "mix_osc1", "mix_osc2", "mix_sub", "noise_level", "mix_drive", "mix_ring",
     "slop", "hpf_cut", "hpf_res", "hpf_env", "hpf_key", "cutoff", "resonance", "env_mod",
     "filter_key_track", "pole4", "vcf_audio", "pmod_fenv", "pmod_osc2", "attack", "decay",
     "sustain", "release", "envelope2_attack", "envelope2_decay", "envelope2_sustain",
     "envelope2_release", "amp_velocity", "fenv_velocity", "lfo_rate", "lfo_amount", "lfo_depth",
     "lfo_shape", "unison", "fx_on", "fx_chorus", "fx_flange", "fx_phase", "fx_p1", "fx_p2",
     "fx_delay", "fx_reverb", "fx_mix"});
static_assert(kSextetNames.size() == 65);

// Used for the unused notes alone; the Pocket's row gives no stage exemption. The match is on the
// whole name, so "filter" here does not cover a control called "filter_env".
constexpr auto kPocketNames = std::to_array<std::string_view>(
    {"fx", "env", "mod", "rec", "mic", "mode", "hold", "loop", "undo", "line", "tempo", "shape",
     "shift", "clear", "tuning", "volume", "filter", "oct_up", "oct_down", "ext_patch",
     "rear_view", "tape_speed", "steps_per_measure"});
static_assert(kPocketNames.size() == 23);

// The Wave table's own names: what the Wave model's voice owns.
bool is_wave_row(std::string_view name) {
  // Searches from the start on each call, with no sorted copy as the Norb44 has.
  const auto names = wave_control_names();
  return std::ranges::find(names, name) != names.end();
}

bool is_norb44_row(std::string_view name) {
  // Sorted once: a Norb44 design asks about each of its 1,400 controls.
  static const std::vector<std::string_view> kSorted = [] {
    // The list holds views, not copies, so the characters of the row names must stay in place for
    // the rest of the program. The first call allocates and sorts; later calls only search.
    std::vector<std::string_view> names;
    for (const Norb44Row& row : norb44_rows()) names.emplace_back(row.name);
    std::ranges::sort(names);
    return names;
  }();
  // Binary search is right only while the list stays sorted by the same ordering, which the sort
  // above ensures.
  return std::ranges::binary_search(kSorted, name);
}

// Turns a name list into a function with the OwnsControl signature, so that a list can stand in
// the family table wherever an ownership test can. The list is a template argument, which leaves
// no state to carry.
template <const auto& kNames>
bool listed(std::string_view name) {
  return std::ranges::find(kNames, name) != kNames.end();
}

// Adds every control the model does not own.
template <OwnsControl kOwns>
void note_foreign(const EngineDesign& d, std::vector<std::string_view>& out) {
  // Appends in the design's control order and never clears the output, so several families can add
  // to one list. A control foreign to two families is then appended by each. The entries are
  // views, so the names' storage must outlive the list.
  for (const Control& control : d.controls) {
    if (!kOwns(control.name)) out.push_back(control.name);
  }
}

// The same pass for a model described by a name list instead of an ownership function.
template <const auto& kNames>
void note_outside(const EngineDesign& d, std::vector<std::string_view>& out) {
  note_foreign<listed<kNames>>(d, out);
}

// Only the first of the four keyboard models that holds speaks.
void note_keyboard(const EngineDesign& d, std::vector<std::string_view>& out) {
  // The order of the tests decides when a design has more than one of these features: with both
  // "quint" and "split", only the common controls count as owned and the split's test is never
  // asked. The last branch needs no feature, so a design of this family with none of the three is
  // judged by the Octet's test.
  if (has_feature(d, "quint")) {
    note_foreign<is_common_control>(d, out);
  } else if (has_feature(d, "horn")) {
    note_foreign<is_keyboard_control>(d, out);
  } else if (has_feature(d, "split")) {
    note_foreign<split_owns_control>(d, out);
  } else {
    note_foreign<is_octet_control>(d, out);
  }
}

void note_norb44(const EngineDesign& d, std::vector<std::string_view>& out) {
  note_foreign<is_norb44_row>(d, out);
  // The design's views are added whether or not the model owns the name, since the pass above
  // leaves out names that are Norb44 rows. A view that is also foreign appears twice.
  for (const SwitchedOffControl& view : d.views) out.push_back(view.control);
}

// The filter's LFO control counts only where the stage graph runs the LFO
// into the filter.
void note_filter_lfo(const EngineDesign& d, std::vector<std::string_view>& out) {
  // Without the control there is nothing to report, so the graph is not searched.
  constexpr std::string_view kFilterLfo = "filter_lfo";
  if (std::ranges::find(d.controls, kFilterLfo, &Control::name) == d.controls.end()) return;
  // All three fields must match on one edge. An edge from "lfo" to "filter" with another role does
  // not count, and neither does a control edge that reaches the filter from another stage.
  const bool lfo_to_filter = std::ranges::any_of(d.stage_graph.edges, [](const StageEdge& e) {
    return e.from == "lfo" && e.to == "filter" && e.role == "control";
  });
  if (!lfo_to_filter) out.push_back(kFilterLfo);
}

using enum DesignFamily;
using enum NotePhase;

// Columns follow FamilyControls: family, stage exemption, unused notes, phase, gate and accent
// claim, reference pitch. Either pointer may be null, as both are for Partials and Duophonic, so a
// reader must test before calling. Row order is the order of the notes within the table, and
// moving a row reorders them. Not every family has a row: Modular has none.
constexpr FamilyControls kFamilyControls[] = {
    {Copy, nullptr, note_foreign<copy_owns_control>, Models, false, false},
    {Pilot, nullptr, note_outside<kPilotNames>, Models, true, false},
    {Octet, nullptr, note_keyboard, Models, true, false},
    {Stack, stack_owns_control, note_foreign<stack_owns_control>, Models, true, false},
    {Operator, nullptr, note_foreign<operator_owns_control>, Models, true, false},
    {Vector, nullptr, note_foreign<vector_owns_control>, Models, true, false},
    {Wave, nullptr, note_foreign<is_wave_row>, Models, true, false},
    {Table, listed<kTableNames>, note_outside<kTableNames>, Models, false, true},
    {Strap, nullptr, note_foreign<strap_owns_control>, Models, true, true},
    {Twin, nullptr, note_foreign<twin_owns_control>, Models, true, false},
    {Titan, listed<kTitanNames>, note_outside<kTitanNames>, Models, false, false},
    {Station, station_owns_control, note_foreign<station_owns_control>, Models, true, false},
    {Click, nullptr, note_foreign<click_owns_control>, Models, true, false},
    {Song, song_owns_control, note_foreign<song_owns_control>, Models, false, false},
    {Steps, steps_owns_control, note_foreign<steps_owns_control>, Models, true, false},
    {Grid, grid_owns_control, note_foreign<grid_owns_control>, Models, false, false},
    {Console, console_owns_control, note_foreign<console_owns_control>, Models, false, false},
    {Pads, pads_owns_control, note_foreign<pads_owns_control>, Models, false, false},
    {Dust, dust_owns_control, note_foreign<dust_owns_control>, Models, false, false},
    {Touch, nullptr, note_foreign<touch_owns_control>, Models, false, false},
    {Spark, spark_owns_control, note_foreign<spark_owns_control>, Models, false, false},
    {Norb44, is_norb44_row, note_norb44, Models, true, false},
    {Strain, listed<kStrainNames>, note_outside<kStrainNames>, Models, true, false},
    {Clav, nullptr, note_foreign<clav_owns_control>, Models, true, false},
    {Pocket, nullptr, note_outside<kPocketNames>, Models, false, false},
    {Mini, nullptr, note_outside<kMiniNames>, Models, true, false},
    {Sextet, listed<kSextetNames>, note_outside<kSextetNames>, AfterPatch, false, false},
    {Pin, nullptr, note_foreign<pin_owns_control>, AfterPatch, false, false},
    {Partials, nullptr, nullptr, Models, true, false},
    {Duophonic, nullptr, nullptr, Models, true, false},
    {TwoOsc, nullptr, note_filter_lfo, Last, true, false},
};

}  // namespace

// The span refers to a constant array that lives as long as the program, so callers may keep it.
std::span<const FamilyControls> family_controls() { return kFamilyControls; }

// Each fact is set on its own from the kinds, so a design of several families gathers the facts of
// all of them. Only the reference note and the kit have to choose one family over another.
ModelFacts model_facts(const DesignKinds& kinds) {
  ModelFacts facts;
  facts.strap_panel = kinds.has(Strap);
  // The Strap wins over the Pin: a design of both gets 69, a Pin alone 45. Any other design leaves
  // the note empty, which readers must tell apart from a note of 0.
  if (kinds.has(Strap)) {
    facts.reference_note = 69.0;
  } else if (kinds.has(Pin)) {
    facts.reference_note = 45.0;
  }
  facts.copy_pitch = kinds.has(Copy);
  facts.pilot_legato = kinds.has(Pilot);
  facts.titan_layers = kinds.has(Titan);
  facts.two_oscillators = kinds.has(TwoOsc);
  facts.own_sequencer = has(kinds, {Click, Console, Song});
  facts.patch_sequencer = kinds.has(Modular);
  facts.station_sequencer = kinds.has(Station);
  facts.clav_sequencer = kinds.has(Clav);
  facts.pocket_tape = kinds.has(Pocket);
  facts.a440_tone = kinds.has(Mini);
  // A design that were both would play the Dust's voices.
  facts.kit_voices = kinds.has(Dust)      ? KitVoices::Dust
                     : kinds.has(Console) ? KitVoices::Console
                                          : KitVoices::None;
  // Only these two states are set here; the other flags, if any, keep their defaults.
  VoiceStateFlags& states = facts.voice_states;
  states.wave = kinds.has(Wave);
  states.strap = kinds.has(Strap);
  return facts;
}

ModelFacts design_facts(const EngineDesign& design) { return model_facts(design_kinds(design)); }

}  // namespace engine
