/*
 * Collects the names of controls that a design declares but that its features and detected models
 * do not claim. It first ties generic names to the feature they need, skipping names that certain
 * detected models own, and then lets each detected model add the names outside its own table or
 * predicate. Later steps treat module patches, reference_pitch, gate_pulse_width, accent and
 * filter_lfo by rules of their own. The steps append to one vector in a fixed order and remove no
 * repeats, so a name can occur more than once.
 */
#include "engine/src/controls_in_use.h"

#include <algorithm>
#include <array>
#include <utility>

#include "engine/src/control_classes.h"
#include "engine/src/control_names.h"
#include "engine/src/design_detection.h"
#include "engine/src/design_queries.h"
#include "engine/src/model/owns_control.h"
#include "engine/src/norb44_controls.h"

namespace engine {
namespace {

// These are pushed as they are, without taking the name from d.controls. As views of literals they
// stay valid whatever happens to the design.
constexpr std::string_view kReferencePitch = "reference_pitch";
constexpr std::string_view kGatePulseWidth = "gate_pulse_width";
constexpr std::string_view kAccent = "accent";
constexpr std::string_view kFilterLfo = "filter_lfo";

// Exact match by linear scan. N is deduced, so one body serves the tables here, from 6 to 93 names
// long.
template <std::size_t N>
bool listed(const std::array<std::string_view, N>& names, std::string_view name) {
  return std::ranges::find(names, name) != names.end();
}

// What a design with the "triple" feature may have; note_outside reports the rest. The stage step
// does not consult this table, so decay can still be reported when such a design lacks the
// "envelope" feature.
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
// to_array takes its size from the list, so a name dropped or added by mistake would still
// compile. These asserts turn that into a build error; change the number together with the list. A
// name replaced by another keeps the count and passes.
static_assert(kPilotNames.size() == 69);

// Gives no exemption from the stage step. A tempo control in a wave design shows the effect:
// without the "sequencer" feature the stage step reports it, and as it is not in this table
// note_outside reports it a second time.
constexpr auto kWaveNames = std::to_array<std::string_view>(
    {"wave_pos", "table", "wave_env", "wave_lfo", "detune", "spread", "mix_dco1", "mix_dco2",
     "mix_dco3", "noise_level", "glide", "tuning", "cutoff", "resonance", "filter_env",
     "filter_key", "filter_drive", "filter_slope", "envelope2_attack", "envelope2_decay",
     "envelope2_sustain", "envelope2_release", "attack", "decay", "sustain", "release",
     "wenv_attack", "wenv_decay", "wenv_sustain", "wenv_release", "lfo_rate", "lfo_depth",
     "lfo_delay", "lfo_wave", "lfo_key", "volume", "pan"});
static_assert(kWaveNames.size() == 37);

// Read twice for a table design: the stage step skips these names, and note_outside reports what
// is not among them. reference_pitch has to be here as well as kept by keeps_reference_pitch.
constexpr auto kTableNames = std::to_array<std::string_view>(
    {"voice_mode", "legato", "hold", "wave", "table", "detune", "tune", "osc_level", "sub_level",
     "noise_level", "wave_env", "wave_lfo", "cutoff", "resonance", "filter_env", "key_follow",
     "vel_cutoff", "drive", "slope", "env_invert", "res_env", "amp_a", "amp_d", "amp_s", "amp_r",
     "filt_a", "filt_d", "filt_s", "filt_r", "wave_a", "wave_d", "wave_s", "wave_r", "lfo_rate",
     "lfo_depth", "lfo_delay", "lfo_shape", "bend", "bend_range", "mod_wheel", "volume",
     "reference_pitch"});
static_assert(kTableNames.size() == 42);

// reference_pitch is protected in two places, here and in keeps_reference_pitch. Removing it from
// either one is enough to put it on the list for a strap design.
constexpr auto kStrapNames = std::to_array<std::string_view>(
    {"saw_level", "pulse_level", "sub_level", "noise_level", "sub_mode", "pulse_width", "pw_source",
     "vco_range", "transpose", "tuning", "reference_pitch", "lfo_rate", "lfo_wave", "lfo_pitch",
     "lfo_cutoff", "hpf_cut", "vcf_cut", "resonance", "env_mod", "filter_key", "attack", "decay",
     "sustain", "release", "env_trigger", "vca_mode", "volume", "glide", "glide_mode", "bend",
     "bend_pitch_depth", "hold", "arp_mode", "seq_load", "seq_rest", "seq_tie", "seq_run",
     "seq_steps"});
static_assert(kStrapNames.size() == 38);

// Serves as a stage exemption too. bend_filter_depth, for example, is tied to "filter" in
// kStageControls, but a titan design without that feature gets no note for it because it is listed
// here.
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

// Holds neither gate_pulse_width nor accent, and strain designs are also in
// claimed_by_model_voice. A strain design that declares accent therefore gets that name from both
// steps.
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

// osc1_tune is absent although osc2_tune and osc3_tune are here, so an a440 design that declares
// it gets a note.
constexpr auto kMiniNames = std::to_array<std::string_view>(
    {"tuning", "glide", "porta", "mod_mix", "osc_mod_on", "filter_mod_on", "osc3_key",
     "osc1_octave", "osc2_octave", "osc3_octave", "osc1_wave", "osc2_wave", "osc3_wave",
     "osc2_tune", "osc3_tune", "mix_osc1", "mix_osc2", "mix_osc3", "mix_osc1_on", "mix_osc2_on",
     "mix_osc3_on", "noise_level", "mix_noise_on", "cutoff", "resonance", "env_mod",
     "filter_kbd_1", "filter_kbd_2", "envelope2_attack", "envelope2_decay", "envelope2_sustain",
     "attack", "decay", "sustain", "volume", "main_on", "bend", "bend_pitch_depth", "mod_wheel",
     "a440_on", "phones", "mix_ext", "mix_ext_on", "ext_patch", "rear_view"});
static_assert(kMiniNames.size() == 45);

// Chosen by three block ids instead of a design test. The same ids select the stage exemption and
// the later note_outside call; if the two differed, names could be exempted without the design
// being checked against this table, or the reverse.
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

// No stage exemption goes with this table, so a listed name is not yet clear: tempo and
// steps_per_measure can still be reported by the stage step when the design lacks the "sequencer"
// feature.
constexpr auto kPocketNames = std::to_array<std::string_view>(
    {"fx", "env", "mod", "rec", "mic", "mode", "hold", "loop", "undo", "line", "tempo", "shape",
     "shift", "clear", "tuning", "volume", "filter", "oct_up", "oct_down", "ext_patch",
     "rear_view", "tape_speed", "steps_per_measure"});
static_assert(kPocketNames.size() == 23);

// Used to exempt names, not to report those outside it. sub_level shows why: kStageControls ties
// it to "suboscillator", and the duophonic block lets it stand without that feature.
constexpr auto kDuophonicNames = std::to_array<std::string_view>(
    {"osc2_octave", "osc2_level", "osc1_level", "osc2_wave", "osc2_tune", "sub_level"});

// Ties a control to the feature that has_feature must find for it to count as used. A name without
// a row passes the stage step and is left to the later steps.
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

// binary_search needs the same ordering that sort applied. kSorted holds views, so the names
// behind norb44_rows() must live as long as it does. It is filled on the first call, and the
// language makes other threads wait until that is done.
bool is_norb44_row(std::string_view name) {
  // Sorted once: a Norb44 design asks about each of its 1,400 controls.
  static const std::vector<std::string_view> kSorted = [] {
    std::vector<std::string_view> names;
    for (const Norb44Row& row : norb44_rows()) names.emplace_back(row.name);
    std::ranges::sort(names);
    return names;
  }();
  return std::ranges::binary_search(kSorted, name);
}

bool blocks(const EngineDesign& d, std::initializer_list<std::string_view> ids) {
  return has_block_ids(d.manual.blocks, ids);
}

bool has_control(const EngineDesign& d, std::string_view name) {
  return std::ranges::find(d.controls, name, &Control::name) != d.controls.end();
}

using Owns = bool (*)(std::string_view);

// Adds every control the model does not own.
void note_foreign(const EngineDesign& d, Owns owns, std::vector<std::string_view>& out) {
  for (const Control& control : d.controls) {
    // Names go out in the order of d.controls. Nothing looks for an earlier copy in out, so two
    // models that both reject a control list it twice.
    if (!owns(control.name)) out.push_back(control.name);
  }
}

// Does the work of note_foreign for models whose controls are a fixed array instead of a
// predicate.
template <std::size_t N>
void note_outside(const EngineDesign& d, const std::array<std::string_view, N>& names,
                  std::vector<std::string_view>& out) {
  for (const Control& control : d.controls) {
    if (!listed(names, control.name)) out.push_back(control.name);
  }
}

// The model tests of the stage step's exemptions, asked once per design
// rather than once per control: the block tests slug every block.
struct StageExemptions {
  // Set at construction and not refreshed, so they describe the design as it was then. They are
  // independent of each other, and several may be true at once.
  bool sextet, norb44, titan, song, table, steps, grid, console, pads, dust, spark, duophonic;

  explicit StageExemptions(const EngineDesign& d)
      : sextet(blocks(d, {"oscillator-slop", "poly-mod", "arpeggiator"})),
        norb44(is_norb44_design(d)),
        titan(is_titan_design(d)),
        song(is_song_design(d)),
        table(is_table_design(d)),
        steps(is_steps_design(d)),
        grid(is_grid_design(d)),
        console(is_console_design(d)),
        pads(is_pads_design(d)),
        dust(is_dust_design(d)),
        spark(is_spark_design(d)),
        duophonic(blocks(d, {"duophonic-oscillator-allocation"})) {}

  // One owner is enough. Each flag is tested before its table or predicate, so look-ups run only
  // for models that were detected. In a table design without the "filter" feature, cutoff is in
  // kTableNames and is skipped, while tempo is not in that table and goes on to the kStageControls
  // test unless another detected model owns it.
  bool exempt(std::string_view name) const {
    return (sextet && listed(kSextetNames, name)) || (norb44 && is_norb44_row(name)) ||
           (titan && listed(kTitanNames, name)) || (song && song_owns_control(name)) ||
           (table && listed(kTableNames, name)) || (steps && steps_owns_control(name)) ||
           (grid && grid_owns_control(name)) || (console && console_owns_control(name)) ||
           (pads && pads_owns_control(name)) || (dust && dust_owns_control(name)) ||
           (spark && spark_owns_control(name)) || (duophonic && listed(kDuophonicNames, name));
  }
};

// True when the patch has own_controls set or holds at least one module whose type begins with
// "ms20-". With no modules any_of is false, and own_controls alone decides.
bool draws_ms20_or_own(const DesignModules& modules) {
  return modules.own_controls ||
         std::ranges::any_of(modules.modules, [](const DesignModule& module) {
           return module.type.size() >= 5 && module.type.starts_with("ms20-");
         });
}

// Decides whether a declared reference_pitch escapes the step that singles it out. It does for a
// strap or table design, for the one design id named here, and for a modular patch without "ms20-"
// modules. On that last path a single "ms20-" module among many makes the answer false.
bool keeps_reference_pitch(const EngineDesign& d) {
  if (is_strap_design(d) || is_table_design(d) || d.ir.design == "velmor_cabinet") {
    return true;
  }
  // The empty() test is needed because none_of is true for an empty range, which would let a
  // modular patch without modules keep the control. d.modules comes first because the other tests
  // dereference it.
  if (!d.modules || d.modules->kind != "modular" || d.modules->modules.empty()) return false;
  return std::ranges::none_of(d.modules->modules, [](const DesignModule& module) {
    return module.type.starts_with("ms20-");
  });
}

// One match is enough to have gate_pulse_width and accent reported if the design declares them.
// Titan is not in the chain, but kTitanNames has neither name, so note_outside already reports
// them; adding titan here would list them twice.
bool claimed_by_model_voice(const EngineDesign& d) {
  return is_two_osc_design(d) || is_duophonic_design(d) || has_feature(d, "partials") ||
         has_feature(d, "triple") ||
         is_a440_design(d) ||
         is_octet_design(d) || is_stack_design(d) || is_operator_design(d) ||
         is_vector_design(d) || is_wave_design(d) || is_strap_design(d) ||
         is_twin_design(d) || is_station_design(d) || is_click_design(d) || is_steps_design(d) ||
         is_strain_design(d) || is_norb44_design(d) || is_clav_design(d);
}

}  // namespace

// The order of the steps is the order of names in the result. Apart from the keyboard chain the
// model tests are separate, so a design that matches two models is checked against both, and a
// control must belong to both to escape a note. The result holds views, so the text behind the
// design's control names must outlive it.
std::vector<std::string_view> unused_control_notes(const EngineDesign& d) {
  std::vector<std::string_view> out;

  const StageExemptions exemptions(d);
  for (const Control& control : d.controls) {
    // Has to come before the row lookup: a model may own a name such as cutoff without having the
    // generic stage that the row asks for.
    if (exemptions.exempt(control.name)) continue;
    const auto row = std::ranges::find(kStageControls, control.name, &StageControl::control);
    // chorus_i is reported when the design lacks the "chorus" feature and passes when it has it.
    // wave_pos has no row, so this step says nothing about it.
    if (row != kStageControls.end() && !has_feature(d, row->stage)) out.push_back(control.name);
  }

  if (has_feature(d, "copy")) note_foreign(d, copy_owns_control, out);
  if (has_feature(d, "triple")) note_outside(d, kPilotNames, out);
  // Only the first of the four keyboard models that holds speaks.
  if (has_feature(d, "quint")) {
    // A design with both "quint" and "split" is measured against is_common_control alone;
    // split_owns_control is not asked, even for names this predicate rejects.
    note_foreign(d, is_common_control, out);
  } else if (has_feature(d, "horn")) {
    note_foreign(d, is_keyboard_control, out);
  } else if (has_feature(d, "split")) {
    note_foreign(d, split_owns_control, out);
  } else if (is_octet_design(d)) {
    note_foreign(d, is_octet_control, out);
  }
  if (is_stack_design(d)) note_foreign(d, stack_owns_control, out);
  if (is_operator_design(d)) note_foreign(d, operator_owns_control, out);
  if (is_vector_design(d)) note_foreign(d, vector_owns_control, out);
  if (is_wave_design(d)) note_outside(d, kWaveNames, out);
  // Table, titan, song, steps, grid, console, pads, dust, spark and norb44 use the same table or
  // predicate here as in StageExemptions. Change both uses together, or a name skipped by the
  // stage step could be reported as foreign here.
  if (is_table_design(d)) note_outside(d, kTableNames, out);
  if (is_strap_design(d)) note_outside(d, kStrapNames, out);
  if (is_twin_design(d)) note_foreign(d, twin_owns_control, out);
  if (is_titan_design(d)) note_outside(d, kTitanNames, out);
  if (is_station_design(d)) note_foreign(d, station_owns_control, out);
  if (is_click_design(d)) {
    note_foreign(d, click_owns_control, out);
  }
  if (is_song_design(d)) {
    note_foreign(d, song_owns_control, out);
  }
  if (is_steps_design(d)) note_foreign(d, steps_owns_control, out);
  if (is_grid_design(d)) note_foreign(d, grid_owns_control, out);
  if (is_console_design(d)) note_foreign(d, console_owns_control, out);
  if (is_pads_design(d)) note_foreign(d, pads_owns_control, out);
  if (is_dust_design(d)) note_foreign(d, dust_owns_control, out);
  if (is_touch_design(d)) note_foreign(d, touch_owns_control, out);
  if (is_spark_design(d)) {
    note_foreign(d, spark_owns_control, out);
  }
  if (is_norb44_design(d)) {
    note_foreign(d, is_norb44_row, out);
    // The entries are added as they stand, with no look-up in d.controls and no ownership test. A
    // name that is_norb44_row accepts is still listed if it occurs in d.views.
    for (const SwitchedOffControl& view : d.views) out.push_back(view.control);
  }
  if (is_strain_design(d)) note_outside(d, kStrainNames, out);
  if (is_clav_design(d)) note_foreign(d, clav_owns_control, out);
  if (is_pocket_design(d)) note_outside(d, kPocketNames, out);
  if (is_a440_design(d)) {
    note_outside(d, kMiniNames, out);
  }
  if (d.modules && draws_ms20_or_own(*d.modules)) {
    for (const Control& control : d.controls) {
      // In such a patch a name needs a dot to escape: cutoff is reported, vco.cutoff is not. This
      // holds even for names that a model accepted above.
      if (control.name.find('.') == std::string_view::npos) out.push_back(control.name);
    }
  }
  // Having the "oscillator" feature satisfies the stage step but not this one, which asks
  // keeps_reference_pitch alone. A wave design can get the name twice, since kWaveNames does not
  // hold it either.
  if (has_control(d, "reference_pitch") && !keeps_reference_pitch(d)) {
    out.push_back(kReferencePitch);
  }
  if (std::ranges::any_of(d.stages, [](const StageEntry& s) { return s.id == "MODEL_PIN_ENVELOPE"; })) {
    // The presence of attack is what puts gate_pulse_width on the list here, while accent below
    // depends on its own presence.
    if (has_control(d, "attack")) out.push_back(kGatePulseWidth);
    if (has_control(d, "accent")) out.push_back(kAccent);
  }
  if (blocks(d, {"oscillator-slop", "poly-mod", "arpeggiator"})) note_outside(d, kSextetNames, out);
  if (has_feature(d, "pin")) note_foreign(d, pin_owns_control, out);
  // Independent of the pin envelope step: a design that meets both conditions and declares accent
  // gets the name from each.
  if (claimed_by_model_voice(d)) {
    if (has_control(d, kGatePulseWidth)) out.push_back(kGatePulseWidth);
    if (has_control(d, kAccent)) out.push_back(kAccent);
  }
  // In a two_osc design filter_lfo counts as used when one edge has all three values: from "lfo",
  // to "filter", role "control". An edge between the same two with another role does not count,
  // and a graph without edges leads to a note.
  if (is_two_osc_design(d) && has_control(d, "filter_lfo")) {
    const bool lfo_to_filter = std::ranges::any_of(d.stage_graph.edges, [](const StageEdge& e) {
      return e.from == "lfo" && e.to == "filter" && e.role == "control";
    });
    if (!lfo_to_filter) out.push_back(kFilterLfo);
  }
  return out;
}

}  // namespace engine
