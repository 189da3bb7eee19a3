/*
 * Turns a design's control values into one OctetPatchSettings record, with one reader function for
 * each model. Each is a template over its source: OctetMapRead looks a control up by name,
 * OctetBindingRead notes the slot of each name and gives 0.0, and OctetSlotRead hands the noted
 * slots back in sequence. The binding's constructor runs the functions once to note slots and the
 * render runs them again for values, so both runs must make the same reads in the same order. A
 * read may depend on the model or on constant rows, but not on a value read before.
 */
#include "engine/src/models/octet/voice/octet_patch.h"

#include <array>
#include <cmath>
#include <string_view>

#include "common/saturating.h"
#include "engine/src/dsp/numeric_conversions.h"

namespace engine {
namespace {

// The patch heads of the three two-patch models.
constexpr std::string_view kOctetPatchUpper = "upper.";
constexpr std::string_view kOctetPatchLower = "lower.";

// The Quint's amplifier cuts off in five milliseconds with its release off.
constexpr double kOctetPatchQuintCutOff = 0.005;

// An envelope's rows, without the patch head; the last three only where the
// model has them.
struct OctetPatchEnvelopeRows {
  std::string_view a, d, s, r;
  // An empty name means the model has no such control. octet_patch_envelope tests `key` alone, so
  // a row set names all three of these or none.
  std::string_view pol = {}, trig = {}, key = {};
};
constexpr OctetPatchEnvelopeRows kOctetPatchEnv1{"env1_a", "env1_d", "env1_s", "env1_r",
                                                 "env1_pol", "env1_trig", "env1_key"};
constexpr OctetPatchEnvelopeRows kOctetPatchEnv2{"env2_a", "env2_d", "env2_s", "env2_r",
                                                 "env2_pol", "env2_trig", "env2_key"};
constexpr OctetPatchEnvelopeRows kOctetPatchHornFilterEnv{"fenv_a", "fenv_d", "fenv_s", "fenv_r"};
constexpr OctetPatchEnvelopeRows kOctetPatchHornAmpEnv{"aenv_a", "aenv_d", "aenv_s", "aenv_r"};
constexpr OctetPatchEnvelopeRows kOctetPatchSplitEnv{"env_a", "env_d", "env_s", "env_r"};
constexpr OctetPatchEnvelopeRows kOctetPatchQuintFilterEnv{"envelope2_attack", "envelope2_decay",
                                                           "envelope2_sustain", "envelope2_release"};

std::uint64_t octet_patch_whole(double x, std::size_t top) { return read_position(x, 0, top); }
std::int32_t octet_patch_integer(double x) { return common::saturating_nearest<std::int32_t>(x); }
double octet_patch_unit(double x) { return clamp_to(x, 0.0, 1.0); }

// a, d, r as read, s held to 0..1; the key follow, polarity and legato
// switches only where the rows name them.
template <class Read>
OctetEnvelope octet_patch_envelope(Read& read, const OctetPatchEnvelopeRows& rows) {
  static constexpr std::array<double, 3> kKeyFollow{0.0, 0.5, 1.0};  // off, half, full
  OctetEnvelope e;
  e.attack = read(rows.a);
  e.decay = read(rows.d);
  e.sustain = octet_patch_unit(read(rows.s));
  e.release = read(rows.r);
  // This choice hangs on the constant rows and not on a value, so the binding run and the render
  // run take it alike.
  if (!rows.key.empty()) {
    e.pol = read_flag(read(rows.pol));
    e.trig = read_flag(read(rows.trig));
    e.key = kKeyFollow[read_position(read(rows.key), 0, 2)];
  }
  return e;
}

// The LFO depth of the Horn and the Split: the patch's own, the instrument's
// modulation wheel added.
template <class Read>
double octet_patch_depth(Read& read) {
  const double own = read("lfo_depth");
  // Read without the patch head, because the upper and the lower patch share one wheel.
  const double wheel = read.plain("mod");
  // The wheel is clamped before the sum, so a negative position cannot take away from the patch's
  // own depth. The sum is clamped again: 0.7 with the wheel at 0.5 makes 1.2 and gives 1.
  return octet_patch_unit(own + octet_patch_unit(wheel));
}

// The Octet has a control for nearly every field. Only `lfo_shapes`, `sub`, the first oscillator's
// `fine` and both oscillators' `waves` keep their defaults, which leaves `wave` to choose each
// oscillator's shape.
template <class Read>
OctetPatchSettings octet_own_patch(Read& read) {
  OctetPatchSettings p;
  p.lfo_rate = read("lfo_rate");
  p.lfo_delay = read("lfo_delay");
  p.lfo_wave = octet_patch_whole(read("lfo_wave"), 3);
  p.lfo_trig = read_flag(read("lfo_trig"));
  p.mod_lfo = read("mod_lfo");
  p.mod_env = read("mod_env");
  p.mod_v1 = read_flag(read("mod_v1"));
  p.mod_v2 = read_flag(read("mod_v2"));
  p.mod_src = octet_patch_whole(read("mod_src"), 1);
  p.mod_pol = read_flag(read("mod_pol"));
  p.osc1.pw = read("v1_pw");
  p.osc1.pwm = read("v1_pwm");
  p.osc1.wave = octet_patch_whole(read("v1_wave"), 3);
  // One selector serves both oscillators' pulse widths.
  p.osc1.pwsrc = octet_patch_whole(read("v1_pwsrc"), 2);
  p.osc1.range = octet_patch_integer(read("v1_range"));
  p.v1_xmod = read("v1_xmod");
  p.osc2.pw = read("v2_pw");
  p.osc2.pwm = read("v2_pwm");
  p.osc2.wave = octet_patch_whole(read("v2_wave"), 3);
  p.osc2.fine = read("v2_fine");
  p.osc2.pwsrc = p.osc1.pwsrc;
  p.osc2.range = octet_patch_integer(read("v2_range"));
  p.v2_sync = read_flag(read("v2_sync"));
  p.v2_key = read_flag(read("v2_key"));
  p.v2_low = read_flag(read("v2_low"));
  p.mix_v1 = octet_patch_unit(read("mix_v1"));
  p.mix_v2 = octet_patch_unit(read("mix_v2"));
  p.mix_noise = octet_patch_unit(read("mix_noise"));
  p.mix_color = read_flag(read("mix_color"));
  p.mix_drive = read_flag(read("mix_drive"));
  p.hpf_cut = read("hpf_cut");
  p.hpf_slope = read_flag(read("hpf_slope"));
  p.hpf_on = read_flag(read("hpf_on"));
  p.vcf_cut = read("vcf_cut");
  p.vcf_res = octet_patch_unit(read("vcf_res"));
  p.vcf_env = octet_patch_unit(read("vcf_env"));
  p.vcf_key = octet_patch_unit(read("vcf_key"));
  p.vcf_lfo = octet_patch_unit(read("vcf_lfo"));
  p.vcf_pole = read_flag(read("vcf_pole"));
  p.vcf_src = octet_patch_whole(read("vcf_src"), 1);
  p.vcf_pol = read_flag(read("vcf_pol"));
  p.vcf_reso = read_flag(read("vcf_reso"));
  p.vca_level = octet_patch_unit(read("vca_level"));
  p.vca_lfo = octet_patch_unit(read("vca_lfo"));
  p.vca_mode = read_flag(read("vca_mode"));
  p.vca_src = octet_patch_whole(read("vca_src"), 1);
  p.env1 = octet_patch_envelope(read, kOctetPatchEnv1);
  p.env2 = octet_patch_envelope(read, kOctetPatchEnv2);
  return p;
}

template <class Read>
OctetPatchSettings horn_patch(Read& read) {
  // Taken once, though pitch, pulse width and filter may all use it: the same depth goes to
  // whichever of them is switched in, and the others get 0.
  const double depth = octet_patch_depth(read);
  OctetPatchSettings p;
  p.lfo_rate = read("lfo_rate");
  LfoShapeSwitches shapes;
  shapes.sine = read_flag(read("lfo_sine"));
  shapes.square = read_flag(read("lfo_square"));
  shapes.sample_hold = read_flag(read("lfo_sh"));
  // Set even when all three switches are off. A present record without shapes means no modulation,
  // while an absent one would leave the LFO to `lfo_wave`.
  p.lfo_shapes = shapes;
  const bool o2_lfo = read_flag(read("o2_lfo"));
  p.mod_lfo = o2_lfo ? depth : 0.0;
  p.mod_v2 = o2_lfo;
  p.osc1.pw = read("o1_pw");
  const bool o1_lfo = read_flag(read("o1_lfo"));
  p.osc1.pwm = o1_lfo ? depth : 0.0;
  p.osc1.wave = 1;
  p.osc1.pwsrc = 1;
  p.osc1.range = static_cast<std::int32_t>(octet_patch_whole(read("o1_octave"), 2));
  OscWaveSwitches waves1;
  waves1.saw = read_flag(read("o1_saw"));
  waves1.pulse = read_flag(read("o1_pulse"));
  p.osc1.waves = waves1;
  p.osc2.pw = read("o2_pw");
  p.osc2.wave = 1;
  p.osc2.fine = read("o2_detune");
  p.osc2.range = static_cast<std::int32_t>(octet_patch_whole(read("o2_octave"), 2));
  OscWaveSwitches waves2;
  waves2.saw = read_flag(read("o2_saw"));
  waves2.pulse = read_flag(read("o2_pulse"));
  p.osc2.waves = waves2;
  p.v2_sync = read_flag(read("o2_sync"));
  p.v2_key = true;
  p.mix_v1 = 1.0;
  p.mix_v2 = 1.0;
  p.vcf_cut = read("vcf_cut");
  p.vcf_res = octet_patch_unit(read("vcf_res"));
  p.vcf_env = octet_patch_unit(read("vcf_env"));
  p.vcf_key = octet_patch_unit(read("vcf_kbd"));
  p.vcf_lfo = read_flag(read("vcf_lfo")) ? depth : 0.0;
  // Rounded before the test, so 0.5 already selects four poles and 0.4 does not.
  p.vcf_pole = round_half_away(read("vcf_poles")) >= 1.0;
  p.vca_level = 1.0;
  // The filter's envelope goes into env1 and the amplifier's into env2, so vcf_src keeps its 0
  // while vca_src is set to 1.
  p.vca_src = 1;
  p.env1 = octet_patch_envelope(read, kOctetPatchHornFilterEnv);
  p.env2 = octet_patch_envelope(read, kOctetPatchHornAmpEnv);
  return p;
}

template <class Read>
OctetPatchSettings split_patch(Read& read) {
  const double depth = octet_patch_depth(read);
  OctetPatchSettings p;
  p.lfo_rate = read("lfo_rate");
  p.lfo_delay = read("lfo_delay");
  p.lfo_wave = octet_patch_whole(read("lfo_wave"), 3);
  // No trigger switch: a delay fades the LFO in after each key.
  p.lfo_trig = p.lfo_delay > 0.0;
  const bool to_pitch = read_flag(read("mod_vco"));
  p.mod_lfo = to_pitch ? depth : 0.0;
  p.mod_v1 = to_pitch;
  p.mod_v2 = to_pitch;
  p.osc1.pw = read("a_pw");
  p.osc1.pwm = read("a_pwm");
  // The square of oscillator A is its pulse, of the width it is set to.
  p.osc1.wave = octet_patch_whole(read("a_wave"), 2);
  // Tune and fine are read in statements of their own, because the operands of a sum may be
  // evaluated in either order and the slot form relies on a fixed one.
  const double a_tune = read("a_tune");
  const double a_fine = read("a_fine");
  p.osc1.fine = a_tune + a_fine;
  p.osc1.pwsrc = 1;
  // The octave switches count from 8'.
  p.osc1.range = static_cast<std::int32_t>(octet_patch_whole(read("a_octave"), 2)) + 1;
  p.osc2.pw = 0.5;
  // Oscillator B's square is a true square.
  const std::uint64_t b_wave = octet_patch_whole(read("b_wave"), 2);
  p.osc2.wave = b_wave == 2 ? 3 : b_wave;
  const double b_tune = read("b_tune");
  const double b_detune = read("b_detune");
  p.osc2.fine = b_tune + b_detune;
  // Position 0 gives range 1, which is 8', and position 2 gives range 3, which is 2'; the 16'
  // range is out of reach.
  p.osc2.range = static_cast<std::int32_t>(octet_patch_whole(read("b_octave"), 2)) + 1;
  p.v2_sync = read_flag(read("b_sync"));
  p.v2_key = true;
  p.sub = octet_patch_whole(read("sub"), 2);
  p.mix_v1 = octet_patch_unit(read("mix_a"));
  p.mix_v2 = octet_patch_unit(read("mix_b"));
  p.mix_noise = octet_patch_unit(read("mix_noise"));
  p.vcf_cut = read("vcf_cut");
  p.vcf_res = octet_patch_unit(read("vcf_res"));
  p.vcf_env = octet_patch_unit(read("vcf_env"));
  // Tracking may go past 1 here, unlike in the other models: at 1.5 a key one octave higher raises
  // the cutoff by an octave and a half.
  p.vcf_key = clamp_to(read("vcf_kbd"), 0.0, 1.5);
  p.vcf_lfo = read_flag(read("mod_vcf")) ? depth : 0.0;
  p.vcf_pole = true;
  p.vca_level = octet_patch_unit(read("vca_level"));
  p.vca_lfo = read_flag(read("mod_vca")) ? depth : 0.0;
  p.vca_mode = read_flag(read("vca_mode"));
  // One envelope serves the filter and the amplifier.
  p.env1 = octet_patch_envelope(read, kOctetPatchSplitEnv);
  // Copied and not read a second time, so the four controls take one slot each in a patch's list,
  // and both stages get the same times whichever envelope they use.
  p.env2 = p.env1;
  return p;
}

template <class Read>
OctetPatchSettings quint_patch(Read& read, std::uint8_t cutoff_taper) {
  OctetPatchSettings p;
  p.lfo_rate = read("lfo_rate");
  p.lfo_wave = octet_patch_whole(read("lfo_shape"), 2);
  p.osc1.pw = read("a_pw");
  p.osc1.wave = 1;
  p.osc1.range = 1;
  p.osc2.pw = read("b_pw");
  p.osc2.wave = 1;
  p.osc2.fine = read("b_fine");
  p.osc2.range = 1;
  p.v2_sync = read_flag(read("sync"));
  p.v2_key = read_flag(read("b_kbd"));
  p.v2_low = read_flag(read("b_lo"));
  // All three switches and the level are read before the test: || stops at the first true operand,
  // so reads placed inside it would vary in number with the switches. The shapes themselves are
  // not kept in this record; the flags only decide whether the oscillator enters the mixer.
  const bool a_saw = read_flag(read("a_saw"));
  const bool a_tri = read_flag(read("a_tri"));
  const bool a_pulse = read_flag(read("a_pulse"));
  const double mix_a = octet_patch_unit(read("mix_a"));
  p.mix_v1 = (a_saw || a_tri || a_pulse) ? mix_a : 0.0;
  const bool b_saw = read_flag(read("b_saw"));
  const bool b_tri = read_flag(read("b_tri"));
  const bool b_pulse = read_flag(read("b_pulse"));
  const double mix_b = octet_patch_unit(read("mix_b"));
  p.mix_v2 = (b_saw || b_tri || b_pulse) ? mix_b : 0.0;
  p.mix_noise = octet_patch_unit(read("noise_level"));
  p.vcf_cut = quint_cutoff_hz(read("cutoff"), cutoff_taper);
  p.vcf_res = octet_patch_unit(read("resonance"));
  p.vcf_env = octet_patch_unit(read("env_mod"));
  // Both are read before the choice for the same reason. With both on, full wins.
  const bool kbd_full = read_flag(read("kbd_full"));
  const bool kbd_half = read_flag(read("kbd_half"));
  p.vcf_key = kbd_full ? 1.0 : (kbd_half ? 0.5 : 0.0);
  p.vcf_pole = true;
  p.vca_level = 1.0;
  p.vca_src = 1;
  p.env1 = octet_patch_envelope(read, kOctetPatchQuintFilterEnv);
  p.env2.attack = read("attack");
  p.env2.decay = read("decay");
  p.env2.sustain = octet_patch_unit(read("sustain"));
  // The knob is read even when the switch discards it, which keeps the later reads in step with
  // the recorded slots.
  const double release = read("release");
  const bool release_on = read_flag(read("release_on"));
  p.env2.release = release_on ? release : kOctetPatchQuintCutOff;
  return p;
}

// The binding run and the render run both choose their reader function here, so a given model
// records and replays its slots through the same code. The taper matters to the Quint alone.
template <class Read>
OctetPatchSettings octet_model_patch(OctetFamilyModel model, Read& read, std::uint8_t cutoff_taper) {
  switch (model) {
    case OctetFamilyModel::Horn: return horn_patch(read);
    case OctetFamilyModel::Split: return split_patch(read);
    case OctetFamilyModel::Quint: return quint_patch(read, cutoff_taper);
    case OctetFamilyModel::Octet: break;
  }
  return octet_own_patch(read);
}

std::string_view octet_patch_head(bool lower) { return lower ? kOctetPatchLower : kOctetPatchUpper; }

}  // namespace

double quint_cutoff_hz(double cutoff, std::uint8_t taper_code) {
  double c = cutoff;
  if (taper_code != kNoTaper) {
    c = std::isfinite(c) ? clamp_to(c, 0.0, 1.0) : 0.0;
    // Every code but the linear and the logarithmic one reads as the
    // reverse logarithmic law.
    if (taper_code == kAudioTaper) {
      c = (std::pow(10.0, 2.0 * c) - 1.0) / 99.0;
    } else if (taper_code != kLinearTaper) {
      // The logarithmic law turned end for end: it rises fast at first and flattens towards 1.
      c = 1.0 - (std::pow(10.0, 2.0 * (1.0 - c)) - 1.0) / 99.0;
    }
  }
  return knob_cutoff_hz(c);
}

OctetPatchSettings octet_patch_settings(const EngineDesign& design, bool lower, const ControlValues& values) {
  switch (octet_family_model(design.features)) {
    case OctetFamilyModel::Quint: return quint_patch_settings(design, values);
    case OctetFamilyModel::Horn: return horn_patch_settings(design, lower, values);
    case OctetFamilyModel::Split: return split_patch_settings(design, lower, values);
    case OctetFamilyModel::Octet: break;
  }
  OctetMapRead read{design.controls, values, octet_patch_head(lower)};
  return octet_own_patch(read);
}

OctetPatchSettings horn_patch_settings(const EngineDesign& design, bool lower, const ControlValues& values) {
  OctetMapRead read{design.controls, values, octet_patch_head(lower)};
  return horn_patch(read);
}

OctetPatchSettings split_patch_settings(const EngineDesign& design, bool lower, const ControlValues& values) {
  OctetMapRead read{design.controls, values, octet_patch_head(lower)};
  return split_patch(read);
}

OctetPatchSettings quint_patch_settings(const EngineDesign& design, const ControlValues& values) {
  OctetMapRead read{design.controls, values, {}};
  return quint_patch(read, taper_code_of(design.tapers, "cutoff"));
}

// Runs the reader functions for their side effect: each read adds one entry to the slot list, and
// the record built from the zeros is thrown away.
OctetPatchBinding::OctetPatchBinding(const EngineDesign& design, const TrimmedSlots& slots)
    : model_(octet_family_model(design.features)), cutoff_taper_(taper_code_of(design.tapers, "cutoff")) {
  // One pass is enough for the Quint. lower_ stays empty, and sources() answers with upper_ for
  // either patch.
  if (model_ == OctetFamilyModel::Quint) {
    OctetBindingRead read{slots, upper_, {}};
    (void)quint_patch(read, cutoff_taper_);
    return;
  }
  // The same controls are recorded once under each head, into separate lists. The unprefixed wheel
  // of the Horn and the Split goes into both.
  OctetBindingRead upper{slots, upper_, kOctetPatchUpper};
  (void)octet_model_patch(model_, upper, cutoff_taper_);
  OctetBindingRead lower{slots, lower_, kOctetPatchLower};
  (void)octet_model_patch(model_, lower, cutoff_taper_);
}

// Each call makes a new reader that starts at the first recorded slot. Reads are matched by
// position and not by name, so the list must come from the same reader function. A
// default-constructed binding has empty lists, and then every read gives 0.
OctetPatchSettings octet_patch_settings(const OctetPatchBinding& binding, bool lower, const TrimmedSlots& values) {
  OctetSlotRead read{binding.sources(lower), values};
  return octet_model_patch(binding.model(), read, binding.cutoff_taper());
}

}  // namespace engine
