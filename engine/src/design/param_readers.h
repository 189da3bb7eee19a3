#pragma once
// Typed settings of the models, read from the design's controls. Every read
// goes through control_value (override clamped to the control's range, else
// its default, 0 for a control the design lacks) and is then brought into
// the form the voice code indexes or multiplies with, so that no reader can
// hand a voice an index outside its table. Readers keep no state: a voice
// that needs the values for many samples reads once and keeps the record.

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/saturating.h"
#include "engine/src/controls/control.h"
#include "engine/src/design/engine_design.h"
#include "engine/src/dsp/numeric_conversions.h"

namespace engine {

// ---- what a reader sees of the design --------------------------------------

enum class Taper : std::uint8_t { Linear = 0, Audio = 1, ReverseAudio = 2 };

// The law of a knob: p = clamp(x, 0, 1) (0 when x is not finite), then p,
// (10^(2p) - 1) / 99 or its mirror image.
double apply_taper(Taper taper, double x);
// By a design taper's code: kNoTaper leaves x as it is; any code but those
// of the three laws still holds x within 0..1.
double apply_taper_code(std::uint8_t code, double x);
// The taper code of the first entry for `name`; kNoTaper without one.
std::uint8_t taper_code_of(std::span<const ControlTaper> tapers, std::string_view name);
// A tapered knob through its calibration (a worn track's scale and offset,
// the panel's gain), held to 0..1.
inline double calibrated_knob(double v, double scale, double offset, double gain) {
  return clamp_to((v * scale + offset) * gain, 0.0, 1.0);
}
// A time constant in samples for a level falling to a tenth over a time
// (seconds x rate = `product`); 0 for a negative or non-finite product.
double tenth_time_constant(double product);
// A cutoff knob's position as 20 Hz to 16 kHz.
inline double knob_cutoff_hz(double position) {
  return 20.0 * std::pow(800.0, clamp_to(position, 0.0, 1.0));
}

// The parts of a bound design the readers consult: its controls (the first
// of a name counts), the taper of each control name (the first entry of a
// name counts) and its feature switches. The spans must outlive every read.
struct ReaderDesign {
  std::span<const Control> controls;
  std::span<const ControlTaper> tapers = {};
  std::span<const DesignFeature> features = {};

  bool has_control(std::string_view name) const;
  bool has_feature(std::string_view name) const;
  // The control's taper applied to v; v unchanged without one.
  double taper(std::string_view name, double v) const;
};

// The design's controls, tapers and features.
ReaderDesign reader_view(const EngineDesign& design);

// Control name -> (k1, k2, k3), applied to a tapered knob v as
// clamp((v * k1 + k2) * k3, 0, 1).
using KnobCalibration = std::map<std::string, std::array<double, 3>, std::less<>>;

// ---- records ---------------------------------------------------------------

// Where an envelope stands while it runs; a fresh one is at rest.
struct EnvelopeRun {
  std::uint8_t stage = 0;
  double level = 0.0;
  double time = 0.0;
};

struct PartEnvelope {
  double attack = 0.0;
  double decay = 0.0;
  double sustain = 0.0;
  double release = 0.0;
  EnvelopeRun run;
};

struct AdsrSettings {
  double attack = 0.0;
  double decay = 0.0;
  double sustain = 0.0;
  double release = 0.0;
};

struct Norb44PartSettings {
  std::size_t osc1_wave = 0;  // 0..6
  double osc1_coarse = 0.0;   // whole semitones
  double osc1_fine = 0.0;     // cents
  double osc1_pw = 0.0;
  double osc1_ss_detune = 0.0;
  double osc1_ss_spread = 0.0;
  std::size_t osc2_wave = 0;  // 0..4
  double osc2_coarse = 0.0;
  double osc2_fine = 0.0;
  std::size_t osc2_link = 0;  // off, sync, ring, FM
  double osc2_depth = 0.0;
  double mix_osc1 = 0.0;
  double mix_osc2 = 0.0;
  double mix_noise = 0.0;
  std::size_t f_type = 0;  // 0..20
  bool f_slope = false;    // four poles
  double f_cutoff = 20.0;  // Hz
  double f_res = 0.0;
  double f_env = 0.0;
  double f_key = 0.0;
  double f_l_cut = 0.0;
  double f_r_cut = 0.0;
  double f_l_res = 0.0;
  double f_r_res = 0.0;
  double fenv_a = 0.001;
  double fenv_d = 0.001;
  double fenv_s = 0.0;
  double fenv_r = 0.001;
  double aenv_a = 0.001;
  double aenv_d = 0.001;
  double aenv_s = 0.0;
  double aenv_r = 0.001;
  double lfo_rate = 0.0;
  std::size_t lfo_wave = 0;  // 0..4
  double lfo_pitch = 0.0;
  double lfo_filter = 0.0;
  double lfo_amp = 0.0;
  double level = 0.0;
  double pan = 0.0;
  bool mute = false;
  bool solo = false;
  double send_dist = 0.0;
  double send_spring = 0.0;
  double send_delay = 0.0;
  double amp_vel = 0.0;
  bool amp_mode = false;    // gate instead of envelope
  bool aenv_curve = false;
  double tuning = 0.0;      // semitones from A4 = 440 Hz, sound-wide

  bool operator==(const Norb44PartSettings&) const = default;
};

// The field a voice route of destination `kind` moves (0 osc1_coarse ...
// 24 lfo_amp); the envelope kinds 19 (filter) and 20 (amplifier) pick their
// stage 0..3 (a, d, s, r). Null for a kind or stage outside the table.
using Norb44PartField = double Norb44PartSettings::*;
Norb44PartField norb44_route_field(std::uint8_t kind, std::uint8_t stage);

struct OperatorOpSettings {
  bool on = false;
  double ratio = 0.0;
  double detune = 0.0;  // whole number
  double level = 0.0;
  double vel = 0.0;
  double eg_r1 = 0.0, eg_r2 = 0.0, eg_r3 = 0.0, eg_r4 = 0.0;
  double eg_l1 = 0.0, eg_l2 = 0.0, eg_l3 = 0.0, eg_l4 = 0.0;
  double ks_break = 0.0;
  double ks_depth = 0.0;
  bool ks_curve = false;
  double ks_rate = 0.0;
  double ams = 0.0;
};

struct OctetEnvSettings {
  double attack = 0.0;
  double decay = 0.0;
  double sustain = 0.0;
  double release = 0.0;
  bool pol = false;   // swings down from nothing instead of up
  bool trig = false;  // legato instead of retrigger
  double key = 0.0;   // key follow: 0, 0.5 or 1

  bool operator==(const OctetEnvSettings&) const = default;
};

struct TitanLayerSettings {
  double gain = 0.0;
  double saw = 0.0;  // 0 or 1
  double sqr = 0.0;  // 0 or 1
  bool pwm = false, sub = false, vib = false, trm = false, rng = false, bnd = false;
  double pw = 0.05;
  double pwm_depth = 0.0;
  double det = 0.0;
  double brill = 0.0;
  double hpf_cut = 20.0;  // Hz
  double hpf_res = 0.0;
  double lpf_cut = 20.0;  // Hz
  double lpf_res = 0.0;
  double vcf_il = 0.0, vcf_al = 0.0;
  double vcf_atk = 0.001, vcf_dec = 0.001, vcf_rel = 0.001;  // seconds
  double amp_il = 0.0, amp_al = 0.0;
  double amp_atk = 0.001, amp_dec = 0.001, amp_rel = 0.001;
  double level = 0.0;
};

struct StrainOscSettings {
  double shape = 0.0;
  std::size_t wave = 1;  // 1..64
  double pw = 0.0;
  double semitone = 0.0;
  double keyfollow = 0.0;
};

struct StrainFilterSettings {
  double cutoff = 0.0;
  double res = 0.0;
  double env = 0.0;
  double key = 0.0;
  std::size_t mode = 0;  // LP, HP, BP, BS
};

struct StrainEnvSettings {
  double attack = 0.0;
  double decay = 0.0;
  double sustain = 0.0;
  double time = 0.0;  // sustain slope: below 0 falls, above 0 rises
  double release = 0.0;
};

struct TwinDcoSettings {
  std::size_t octave = 0;  // 0..3
  std::size_t wave = 0;    // 0..1
  double level = 0.0;

  bool operator==(const TwinDcoSettings&) const = default;
};

struct TwinEnvSettings {
  double attack = 0.0;
  double decay = 0.0;
  double break_level = 0.0;  // the "break" control
  double slope = 0.0;
  double sustain = 0.0;
  double release = 0.0;

  bool operator==(const TwinEnvSettings&) const = default;
};

struct VectorOscSettings {
  std::size_t wave = 0;  // 0..31
  double coarse = 0.0;
  double fine = 0.0;
  double level = 0.0;
};

struct StackOscSettings {
  std::size_t wave = 0;  // 0..6
  double pw = 0.0, pwm = 0.0, coarse = 0.0, fine = 0.0;
};

struct StackLfoSettings {
  std::size_t wave = 0;  // 0..4
  double rate = 0.0;
  double fade = 0.0;
  bool sync = false;
  double pitch = 0.0, filter = 0.0, amp = 0.0;
};

struct SextetOscShape {
  bool saw = false, pulse = false, tri = false;
  double shape = 0.0;
  double pw = 0.0;
};

struct LfoSettings {
  double rate = 0.0;
  double depth = 0.0;
  double delay = 0.0;
  std::uint8_t destination = 2;  // 0 nothing, 1 the cutoff, 2 the pitch
};

struct EnvelopeReading {
  std::optional<double> release;  // samples; none: no release stage of its own
  std::uint64_t attack_samples = 0;
  double decay = 0.0;  // time constant in samples
  double sustain = 0.0;
  EnvelopeRun run;
};

// ---- group readers ---------------------------------------------------------

// prefix "a" or "b": "a_osc1_wave" ... and the sound-wide "tun_a4".
Norb44PartSettings read_norb44_part(const ReaderDesign& design, const ControlValues& values,
                                    std::string_view prefix);
bool mix_osc_on(const ReaderDesign& design, const ControlValues& values, unsigned n);
// prefix carries its own separator ("upper."); word "fenv" or "aenv".
PartEnvelope read_adsr_two_part(const ReaderDesign& design, const ControlValues& values,
                                std::string_view prefix, std::string_view word);
PartEnvelope read_part_env(const ReaderDesign& design, const ControlValues& values,
                           std::string_view prefix);
OperatorOpSettings read_operator_op(const ReaderDesign& design, const ControlValues& values,
                                    unsigned n);
OctetEnvSettings read_octet_env(const ReaderDesign& design, const ControlValues& values,
                                std::string_view prefix, unsigned n);
AdsrSettings read_adsr_table(const ReaderDesign& design, const ControlValues& values,
                             std::string_view prefix);
TitanLayerSettings read_titan_layer(const ReaderDesign& design, const ControlValues& values,
                                    unsigned n, double gain);
StrainOscSettings read_strain_osc(const ReaderDesign& design, const ControlValues& values,
                                  unsigned n);
StrainFilterSettings read_strain_filter(const ReaderDesign& design, const ControlValues& values,
                                        unsigned n, double cutoff);
StrainEnvSettings read_strain_env(const ReaderDesign& design, const ControlValues& values,
                                  unsigned n);
TwinDcoSettings read_twin_dco(const ReaderDesign& design, const ControlValues& values, unsigned n);
TwinEnvSettings read_twin_deg(const ReaderDesign& design, const ControlValues& values, unsigned n);
// letter "a" to "d"
VectorOscSettings read_vector_osc(const ReaderDesign& design, const ControlValues& values,
                                  std::string_view letter);
AdsrSettings read_adsr_vector(const ReaderDesign& design, const ControlValues& values,
                              std::string_view prefix);
StackOscSettings read_stack_osc(const ReaderDesign& design, const ControlValues& values, unsigned n);
StackLfoSettings read_stack_lfo(const ReaderDesign& design, const ControlValues& values, unsigned n);
// `decay_time_scale`: how far the design's ageing shortens envelope decays.
AdsrSettings read_adsr_stack(const ReaderDesign& design, const ControlValues& values,
                             std::string_view prefix, double decay_time_scale);
double read_sextet_osc_pitch(const ReaderDesign& design, const ControlValues& values, unsigned n);
SextetOscShape read_sextet_osc(const ReaderDesign& design, const ControlValues& values, unsigned n);

// ---- levels of the Pin and Mini voices --------------------------------------

// The six named wave levels, in the order given, each held to 0..1.
std::array<double, 6> pin_levels6(const std::array<std::string_view, 6>& names,
                                  const ReaderDesign& design, const ControlValues& values);
// The pin matrix's sources made safe to mix: a value that is not finite
// gives 0 (a runaway source must fall silent, not drive its destinations
// to the end stop), every other one is held to -4..4. Inline: the voice
// clamps its sources every sample.
inline double pin_matrix_source(double source) {
  return std::isfinite(source) ? clamp_to(source, -4.0, 4.0) : 0.0;
}
inline std::array<double, 16> pin_matrix_clamp(const std::array<double, 16>& sources) {
  std::array<double, 16> out{};
  for (std::size_t k = 0; k < sources.size(); ++k) out[k] = pin_matrix_source(sources[k]);
  return out;
}
// Per oscillator number n: "mix_osc<n>" held to 0..1 while "mix_osc<n>_on"
// is on, else 0 (the level is then not read).
std::array<double, 3> mini_mixer_levels(const std::array<unsigned, 3>& oscillators,
                                        const ReaderDesign& design, const ControlValues& values);

// ---- single values of the generic render path -----------------------------

// 20 Hz to 16 kHz over the position, plus the tapered "env_mod" x 7990 Hz.
double dispatch_cutoff_hz(const ReaderDesign& design, const ControlValues& values, double position);
double read_accent(const ReaderDesign& design, const ControlValues& values);
std::size_t read_filter_mode(const ReaderDesign& design, const ControlValues& values);
double read_scaled_control(const ReaderDesign& design, const ControlValues& values,
                           const KnobCalibration* calibration, std::string_view name);
std::optional<LfoSettings> read_lfo_settings(const ReaderDesign& design, const ControlValues& values);
EnvelopeReading read_envelope_times(const ReaderDesign& design, const ControlValues& values,
                                  double decay_time_scale, double sample_rate);


}  // namespace engine
