/*
 * Turns named control values into the typed settings structs that the voices use. GroupReader
 * builds names such as "osc2_wave" from a group's head and a suffix, looks the value up through
 * control_value, and bounds or converts it where the setting needs that. The read_ functions fill
 * one struct per group, while the later ones derive single values such as a cutoff, an accent
 * factor or envelope times in samples. Tapers are applied through ReaderDesign::taper, before a
 * calibration or clamp is applied. Nothing is cached here, so a new call reads the values afresh.
 */
#include "engine/src/design/param_readers.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "common/saturating.h"
#include "engine/src/dsp/numeric_conversions.h"

namespace engine {

namespace {

// The natural logarithm of 10, which turns a time to fall to a tenth into an exponential time
// constant.
constexpr double kLn10 = 2.302585092994046;

// Reads the controls of one group, naming each from the group's pattern.
class GroupReader {
 public:
  // The reader owns its head but keeps references to the design and values and a view of the
  // separator, so those must outlive it. The default separator is a literal and lives for the
  // whole program.
  GroupReader(const ReaderDesign& design, const ControlValues& values, std::string head,
              std::string_view separator = "_")
      : design_(design), values_(values), head_(std::move(head)), separator_(separator) {}

  // Head "op3" and suffix "ratio" give "op3_ratio". The name is composed as strings on each call,
  // a cost that mini_mixer_levels avoids by using a stack buffer.
  double raw(std::string_view suffix) const {
    const std::string name = head_ + std::string(separator_) + std::string(suffix);
    return control_value(design_.controls, name, values_);
  }
  double clamped(std::string_view suffix, double lo, double hi) const {
    return clamp_to(raw(suffix), lo, hi);
  }
  bool flag(std::string_view suffix) const { return read_flag(raw(suffix)); }
  std::size_t position(std::string_view suffix, std::size_t lo, std::size_t hi) const {
    return read_position(raw(suffix), lo, hi);
  }
  // fmax returns its other argument when one is NaN, so a NaN control reads as the floor.
  double at_least(std::string_view suffix, double floor) const { return std::fmax(raw(suffix), floor); }

 private:
  const ReaderDesign& design_;
  const ControlValues& values_;
  std::string head_;
  std::string_view separator_;
};

double read_named(const ReaderDesign& design, const ControlValues& values, std::string_view name) {
  return control_value(design.controls, name, values);
}

std::string numbered(std::string_view head, unsigned n) { return std::string(head) + std::to_string(n); }

// 1 ms to 20 s over the knob.
double titan_time(double x) { return std::pow(20000.0, clamp_to(x, 0.0, 1.0)) / 1000.0; }
// 20 Hz to 20 kHz over the knob.
double titan_cutoff(double x) { return 20.0 * std::pow(1000.0, clamp_to(x, 0.0, 1.0)); }

// Only the sustain is bounded, being a level; the three times are passed on as read.
AdsrSettings read_adsr(const GroupReader& r) {
  return AdsrSettings{r.raw("a"), r.raw("d"), r.clamped("s", 0.0, 1.0), r.raw("r")};
}

// The run state is value-initialised, so each read returns an envelope that carries nothing over
// from an earlier one.
PartEnvelope read_part_envelope(const GroupReader& r) {
  const AdsrSettings s = read_adsr(r);
  return PartEnvelope{s.attack, s.decay, s.sustain, s.release, EnvelopeRun{}};
}

// The labels of a control's positions: the text after the first
// "positions " up to a second one, cut at ';' and split at ", ".
std::vector<std::string_view> position_labels(std::string_view note) {
  // The note "positions off, vcf; default off" gives the labels "off" and "vcf". The index of a
  // label is the control position it describes, so the order must be kept.
  constexpr std::string_view kMarker = "positions ";
  const std::size_t at = note.find(kMarker);
  if (at == std::string_view::npos) return {};
  std::string_view rest = note.substr(at + kMarker.size());
  // find returns npos when there is no second marker or no ';', and substr(0, npos) then keeps the
  // whole text, so neither cut needs a test.
  rest = rest.substr(0, rest.find(kMarker));
  rest = rest.substr(0, rest.find(';'));
  std::vector<std::string_view> labels;
  // The loop adds the piece before testing for the end, so the last label is kept and an empty
  // list text gives one empty label. A comma without a following space does not split.
  while (true) {
    const std::size_t comma = rest.find(", ");
    labels.push_back(rest.substr(0, comma));
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 2);
  }
  return labels;
}

}  // namespace

double apply_taper(Taper taper, double x) {
  // NaN and infinities count as 0, so the curves below work on a position within 0 to 1.
  const double p = std::isfinite(x) ? clamp_to(x, 0.0, 1.0) : 0.0;
  switch (taper) {
    case Taper::Linear:
      return p;
    case Taper::Audio:
      // Runs from (1 - 1) / 99 = 0 to (100 - 1) / 99 = 1, rising slowly at first: position 0.5
      // gives (10 - 1) / 99, about 0.091.
      return (std::pow(10.0, 2.0 * p) - 1.0) / 99.0;
    case Taper::ReverseAudio:
      // The audio curve turned about both axes: position 0.5 gives 1 - 0.091, about 0.909, and the
      // ends stay at 0 and 1.
      return 1.0 - (std::pow(10.0, 2.0 * (1.0 - p)) - 1.0) / 99.0;
  }
  return p;
}

double apply_taper_code(std::uint8_t code, double x) {
  // No taper is not the same as Linear: the value passes unclamped, so 3.5 stays 3.5, where Linear
  // would give 1.
  if (code == kNoTaper) return x;
  // Unknown codes act as Linear and are caught before the cast. The comparison relies on
  // ReverseAudio having the highest value in the enum, so a taper added after it must move this
  // bound.
  if (code > static_cast<std::uint8_t>(Taper::ReverseAudio)) return apply_taper(Taper::Linear, x);
  return apply_taper(static_cast<Taper>(code), x);
}

ReaderDesign reader_view(const EngineDesign& design) {
  return ReaderDesign{design.controls, design.tapers, design.features};
}

bool ReaderDesign::has_control(std::string_view name) const { return find_control(controls, name) != nullptr; }

bool ReaderDesign::has_feature(std::string_view name) const {
  // A feature that is listed but switched off counts as absent.
  return std::ranges::any_of(features, [&](const DesignFeature& f) { return f.on() && f.name == name; });
}

std::uint8_t taper_code_of(std::span<const ControlTaper> tapers, std::string_view name) {
  for (const ControlTaper& entry : tapers) {
    // The first entry for a control wins; later duplicates have no effect.
    if (entry.control == name) return entry.taper;
  }
  return kNoTaper;
}

// The product is the time to fall to a tenth, in samples. Since exp(-product / t) = 0.1 when t =
// product / ln 10, 48000 samples give a constant of about 20846. Negative and non-finite results
// become 0.
double tenth_time_constant(double product) {
  const double t = product / kLn10;
  return (std::isfinite(t) && t >= 0.0) ? t : 0.0;
}

double ReaderDesign::taper(std::string_view name, double v) const {
  return apply_taper_code(taper_code_of(tapers, name), v);
}

// Maps a route's kind to the settings field it changes, as a member pointer. Callers must check
// for nullptr, which is returned for a kind past the table or an envelope stage past the fourth.
Norb44PartField norb44_route_field(std::uint8_t kind, std::uint8_t stage) {
  using S = Norb44PartSettings;
  // The position in this list is the kind, so entries must not be reordered: kind 11 is f_cutoff.
  // Kinds 19 and 20 hold nullptr because they stand for whole envelopes and need the stage to pick
  // a field.
  static constexpr std::array<Norb44PartField, 25> kByKind{
      &S::osc1_coarse, &S::osc1_fine, &S::osc1_pw,  &S::osc1_ss_detune, &S::osc1_ss_spread,
      &S::osc2_coarse, &S::osc2_fine, &S::osc2_depth, &S::mix_osc1,     &S::mix_osc2,
      &S::mix_noise,   &S::f_cutoff,  &S::f_res,    &S::f_env,           &S::f_key,
      &S::f_l_cut,     &S::f_r_cut,   &S::f_l_res,  &S::f_r_res,         nullptr,
      nullptr,         &S::lfo_rate,  &S::lfo_pitch, &S::lfo_filter,     &S::lfo_amp};
  static constexpr std::array<Norb44PartField, 4> kFilterEnvelope{&S::fenv_a, &S::fenv_d, &S::fenv_s,
                                                                  &S::fenv_r};
  static constexpr std::array<Norb44PartField, 4> kAmpEnvelope{&S::aenv_a, &S::aenv_d, &S::aenv_s,
                                                               &S::aenv_r};
  // Must run before the table lookup, which would return nullptr for these two kinds. Kind 19 with
  // stage 2 gives fenv_s, and kind 20 with stage 0 gives aenv_a. For other kinds the stage is
  // ignored.
  if (kind == 19 || kind == 20) {
    if (stage >= 4) return nullptr;
    return kind == 19 ? kFilterEnvelope[stage] : kAmpEnvelope[stage];
  }
  return kind < kByKind.size() ? kByKind[kind] : nullptr;
}

// ---- group readers ---------------------------------------------------------

bool mix_osc_on(const ReaderDesign& design, const ControlValues& values, unsigned n) {
  const std::string level = numbered("mix_osc", n);
  if (!read_flag(read_named(design, values, level + "_on"))) return false;
  // An oscillator that is switched on but has level 0 counts as off, and so does one with a NaN
  // level, as the comparison is then false.
  return read_named(design, values, level) > 0.0;
}

PartEnvelope read_adsr_two_part(const ReaderDesign& design, const ControlValues& values,
                                std::string_view prefix, std::string_view word) {
  // Prefix and word are joined without a separator, so the prefix must bring its own: "upper." and
  // "env" lead to "upper.env_a".
  return read_part_envelope(GroupReader(design, values, std::string(prefix) + std::string(word)));
}

PartEnvelope read_part_env(const ReaderDesign& design, const ControlValues& values,
                           std::string_view prefix) {
  return read_adsr_two_part(design, values, prefix, "env");
}

OperatorOpSettings read_operator_op(const ReaderDesign& design, const ControlValues& values,
                                    unsigned n) {
  const GroupReader r(design, values, numbered("op", n));
  OperatorOpSettings s;
  s.on = r.flag("on");
  s.ratio = r.raw("ratio");
  // The detune is rounded to a whole step, while the rates, levels and scaling values below are
  // passed on unbounded.
  s.detune = round_half_away(r.raw("detune"));
  s.level = r.raw("level");
  s.vel = r.raw("vel");
  s.eg_r1 = r.raw("eg_r1");
  s.eg_r2 = r.raw("eg_r2");
  s.eg_r3 = r.raw("eg_r3");
  s.eg_r4 = r.raw("eg_r4");
  s.eg_l1 = r.raw("eg_l1");
  s.eg_l2 = r.raw("eg_l2");
  s.eg_l3 = r.raw("eg_l3");
  s.eg_l4 = r.raw("eg_l4");
  s.ks_break = r.raw("ks_break");
  s.ks_depth = r.raw("ks_depth");
  s.ks_curve = r.flag("ks_curve");
  s.ks_rate = r.raw("ks_rate");
  s.ams = r.raw("ams");
  return s;
}

OctetEnvSettings read_octet_env(const ReaderDesign& design, const ControlValues& values,
                                std::string_view prefix, unsigned n) {
  const GroupReader r(design, values, std::string(prefix) + numbered("env", n));
  // Indexed by the key position, so the length of this table and the bounds 0 to 2 given to
  // position() below must change together.
  static constexpr std::array<double, 3> kKeyFollow{0.0, 0.5, 1.0};  // Off, Half, Full
  OctetEnvSettings s;
  s.attack = r.raw("a");
  s.decay = r.raw("d");
  s.sustain = r.clamped("s", 0.0, 1.0);
  s.release = r.raw("r");
  s.pol = r.flag("pol");
  s.trig = r.flag("trig");
  s.key = kKeyFollow[r.position("key", 0, 2)];
  return s;
}

AdsrSettings read_adsr_table(const ReaderDesign& design, const ControlValues& values,
                             std::string_view prefix) {
  // The reader adds the '_' itself, so the prefix comes without one, unlike in read_part_env.
  return read_adsr(GroupReader(design, values, std::string(prefix)));
}

TitanLayerSettings read_titan_layer(const ReaderDesign& design, const ControlValues& values,
                                    unsigned n, double gain) {
  // Layer 1 reads names such as "l1_saw". The gain is not read from a control here; the caller
  // supplies it.
  const GroupReader r(design, values, numbered("l", n));
  // The saw and square switches are stored as 1.0 or 0.0, unlike the other switches, which stay
  // booleans.
  const auto switched = [&](std::string_view suffix) { return r.flag(suffix) ? 1.0 : 0.0; };
  TitanLayerSettings s;
  s.gain = gain;
  s.saw = switched("saw");
  s.sqr = switched("sqr");
  s.pwm = r.flag("pwm");
  s.sub = r.flag("sub");
  s.vib = r.flag("vib");
  s.trm = r.flag("trm");
  s.rng = r.flag("rng");
  s.bnd = r.flag("bnd");
  // Kept away from 0 and 1, where a pulse would turn into a constant level.
  s.pw = r.clamped("pw", 0.05, 0.95);
  s.pwm_depth = r.raw("pwm_depth");
  s.det = r.clamped("det", 0.0, 1.0);
  s.brill = r.clamped("brill", 0.0, 1.0);
  // The knob is clamped to 0 to 1 and mapped exponentially, so its middle is 20 * sqrt(1000),
  // about 632 Hz, for both filters.
  s.hpf_cut = titan_cutoff(r.raw("hpf_cut"));
  s.hpf_res = r.raw("hpf_res");
  s.lpf_cut = titan_cutoff(r.raw("lpf_cut"));
  s.lpf_res = r.raw("lpf_res");
  s.vcf_il = r.raw("vcf_il");
  s.vcf_al = r.raw("vcf_al");
  // Envelope times are exponential too: a knob at 0.5 gives sqrt(20000) / 1000, about 0.14 s.
  s.vcf_atk = titan_time(r.raw("vcf_atk"));
  s.vcf_dec = titan_time(r.raw("vcf_dec"));
  s.vcf_rel = titan_time(r.raw("vcf_rel"));
  s.amp_il = r.raw("amp_il");
  s.amp_al = r.raw("amp_al");
  s.amp_atk = titan_time(r.raw("amp_atk"));
  s.amp_dec = titan_time(r.raw("amp_dec"));
  s.amp_rel = titan_time(r.raw("amp_rel"));
  s.level = r.clamped("level", 0.0, 1.0);
  return s;
}

StrainOscSettings read_strain_osc(const ReaderDesign& design, const ControlValues& values,
                                  unsigned n) {
  const GroupReader r(design, values, numbered("osc", n));
  StrainOscSettings s;
  s.shape = r.clamped("shape", -1.0, 1.0);
  // Waves count from 1 here, not from 0 as in the Twin, Vector and Stack oscillators.
  s.wave = r.position("wave", 1, 64);
  s.pw = r.clamped("pw", 0.0, 1.0);
  s.semitone = round_half_away(r.raw("semitone"));
  s.keyfollow = r.clamped("keyfollow", 0.0, 2.0);
  return s;
}

StrainFilterSettings read_strain_filter(const ReaderDesign& design, const ControlValues& values,
                                        unsigned n, double cutoff) {
  // These names end in the number, as in "filter_res_1", so GroupReader's head-first pattern does
  // not fit them.
  const auto read = [&](std::string_view head) {
    return read_named(design, values, std::string(head) + std::to_string(n));
  };
  StrainFilterSettings s;
  // The cutoff comes from the caller; no cutoff control is read here.
  s.cutoff = cutoff;
  s.res = clamp_to(read("filter_res_"), 0.0, 1.0);
  s.env = clamp_to(read("filter_env_"), 0.0, 1.0);
  s.key = clamp_to(read("filter_key_"), -1.0, 1.0);
  s.mode = read_position(read("filter_mode_"), 0, 3);
  return s;
}

StrainEnvSettings read_strain_env(const ReaderDesign& design, const ControlValues& values,
                                  unsigned n) {
  const GroupReader r(design, values, numbered("env", n));
  StrainEnvSettings s;
  // The times have a floor of 0 and no upper limit, and a NaN becomes 0.
  s.attack = r.at_least("attack", 0.0);
  s.decay = r.at_least("decay", 0.0);
  s.sustain = r.clamped("sustain", 0.0, 1.0);
  // Runs both ways around 0, unlike the sustain, which is a level from 0 to 1.
  s.time = r.clamped("time", -1.0, 1.0);
  s.release = r.at_least("release", 0.0);
  return s;
}

TwinDcoSettings read_twin_dco(const ReaderDesign& design, const ControlValues& values, unsigned n) {
  const GroupReader r(design, values, numbered("dco", n));
  // The braces fill the struct by position, so these values must follow the order of its fields.
  return TwinDcoSettings{r.position("octave", 0, 3), r.position("wave", 0, 1),
                         r.clamped("level", 0.0, 1.0)};
}

TwinEnvSettings read_twin_deg(const ReaderDesign& design, const ControlValues& values, unsigned n) {
  const GroupReader r(design, values, numbered("deg", n));
  TwinEnvSettings s;
  s.attack = r.raw("attack");
  s.decay = r.raw("decay");
  // The break level and the sustain are bounded as levels, while the times and the slope are
  // passed on as read.
  s.break_level = r.clamped("break", 0.0, 1.0);
  s.slope = r.raw("slope");
  s.sustain = r.clamped("sustain", 0.0, 1.0);
  s.release = r.raw("release");
  return s;
}

VectorOscSettings read_vector_osc(const ReaderDesign& design, const ControlValues& values,
                                  std::string_view letter) {
  // Letter "a" gives the head "osc_a" and names such as "osc_a_wave".
  const GroupReader r(design, values, "osc_" + std::string(letter));
  return VectorOscSettings{r.position("wave", 0, 31), round_half_away(r.raw("coarse")), r.raw("fine"),
                           r.clamped("level", 0.0, 1.0)};
}

AdsrSettings read_adsr_vector(const ReaderDesign& design, const ControlValues& values,
                              std::string_view prefix) {
  return read_adsr_table(design, values, prefix);
}

StackOscSettings read_stack_osc(const ReaderDesign& design, const ControlValues& values, unsigned n) {
  const GroupReader r(design, values, numbered("osc", n));
  return StackOscSettings{r.position("wave", 0, 6), r.raw("pw"), r.raw("pwm"), r.raw("coarse"),
                          r.raw("fine")};
}

StackLfoSettings read_stack_lfo(const ReaderDesign& design, const ControlValues& values, unsigned n) {
  const GroupReader r(design, values, numbered("lfo", n));
  StackLfoSettings s;
  s.wave = r.position("wave", 0, 4);
  s.rate = r.raw("rate");
  s.fade = r.raw("fade");
  s.sync = r.flag("sync");
  s.pitch = r.raw("pitch");
  s.filter = r.raw("filter");
  s.amp = r.raw("amp");
  return s;
}

AdsrSettings read_adsr_stack(const ReaderDesign& design, const ControlValues& values,
                             std::string_view prefix, double decay_time_scale) {
  AdsrSettings s = read_adsr_table(design, values, prefix);
  // Only the decay is scaled; attack, sustain and release keep the values read.
  s.decay *= decay_time_scale;
  return s;
}

double read_sextet_osc_pitch(const ReaderDesign& design, const ControlValues& values, unsigned n) {
  const GroupReader r(design, values, numbered("osc", n));
  // The fine control counts hundredths of the freq control's unit: freq 7 and fine 25 give 7.25.
  return r.raw("freq") + r.raw("fine") / 100.0;
}

SextetOscShape read_sextet_osc(const ReaderDesign& design, const ControlValues& values, unsigned n) {
  const GroupReader r(design, values, numbered("osc", n));
  SextetOscShape s;
  s.saw = r.flag("saw");
  s.pulse = r.flag("pulse");
  s.tri = r.flag("tri");
  s.shape = r.clamped("shape", 0.0, 1.0);
  s.pw = r.raw("pw");
  return s;
}

// ---- levels of the Pin and Mini voices --------------------------------------

std::array<double, 6> pin_levels6(const std::array<std::string_view, 6>& names,
                                  const ReaderDesign& design, const ControlValues& values) {
  std::array<double, 6> levels{};
  for (std::size_t k = 0; k < names.size(); ++k) {
    // The result follows the order of the names passed in, not an order of the design's controls.
    levels[k] = clamp_to(read_named(design, values, names[k]), 0.0, 1.0);
  }
  return levels;
}

std::array<double, 3> mini_mixer_levels(const std::array<unsigned, 3>& oscillators,
                                        const ReaderDesign& design, const ControlValues& values) {
  // Levels start at 0, so an oscillator whose switch is off contributes nothing and its level
  // control is not looked up.
  std::array<double, 3> levels{};
  for (std::size_t k = 0; k < oscillators.size(); ++k) {
    // Named on the stack: the voice render reads these every block.
    constexpr std::string_view kHead = "mix_osc";
    constexpr std::string_view kSwitch = "_on";
    // digits10 + 1 is the largest number of decimal digits an unsigned can have, so a number of
    // any size fits. With 32 bits that is 7 + 10 + 3 = 20 characters. There is no room for a
    // terminating zero, and none is needed because the views carry their lengths.
    std::array<char, kHead.size() + std::numeric_limits<unsigned>::digits10 + 1 + kSwitch.size()> name{};
    char* end = std::ranges::copy(kHead, name.data()).out;
    end = std::to_chars(end, name.data() + name.size(), oscillators[k]).ptr;
    // This view must be taken before the switch suffix is appended. Both names share the buffer:
    // for oscillator 2, level is "mix_osc2" and on is "mix_osc2_on", and the suffix is written
    // past the end of level.
    const std::string_view level(name.data(), static_cast<std::size_t>(end - name.data()));
    end = std::ranges::copy(kSwitch, end).out;
    const std::string_view on(name.data(), static_cast<std::size_t>(end - name.data()));
    if (read_flag(read_named(design, values, on))) {
      levels[k] = clamp_to(read_named(design, values, level), 0.0, 1.0);
    }
  }
  return levels;
}

// ---- single values ---------------------------------------------------------

double dispatch_cutoff_hz(const ReaderDesign& design, const ControlValues& values, double position) {
  // The tapered envelope amount raises the cutoff by up to 7990 Hz when it lies in 0 to 1: an
  // amount of 0.5 after the taper adds 3995 Hz. A control without a taper is not clamped here.
  const double e = design.taper("env_mod", read_named(design, values, "env_mod"));
  return knob_cutoff_hz(position) + e * 7990.0;
}

double read_accent(const ReaderDesign& design, const ControlValues& values) {
  // A factor rather than an amount: an accent of 0 gives 1, which leaves a multiplied level
  // unchanged.
  return 1.0 + design.taper("accent", read_named(design, values, "accent"));
}

std::size_t read_filter_mode(const ReaderDesign& design, const ControlValues& values) {
  if (!design.has_control("filter_mode")) return 0;
  // No upper bound of its own; a value past every table still stays a count.
  return saturating_u64(common::round_half_away(read_named(design, values, "filter_mode")));
}

double read_scaled_control(const ReaderDesign& design, const ControlValues& values,
                           const KnobCalibration* calibration, std::string_view name) {
  // The taper comes first, so the calibration constants apply to the tapered value. Without a
  // calibration, or with no entry for this name, the tapered value is returned as it is.
  const double v = design.taper(name, read_named(design, values, name));
  if (calibration == nullptr) return v;
  const auto entry = calibration->find(name);
  if (entry == calibration->end()) return v;
  const auto& [k1, k2, k3] = entry->second;
  return calibrated_knob(v, k1, k2, k3);
}

std::optional<LfoSettings> read_lfo_settings(const ReaderDesign& design, const ControlValues& values) {
  // Both the feature and the rate control are needed; otherwise there is no LFO, which callers see
  // as nullopt rather than as zero depth.
  if (!design.has_feature("lfo") || !design.has_control("lfo_rate")) return std::nullopt;
  LfoSettings s;
  // The default stays when there is no destination control, its note lists no labels, the position
  // is past the last label, or the label matches none of the words below.
  s.destination = 2;
  if (const Control* destination = find_control(design.controls, "lfo_destination")) {
    const double r = common::round_half_away(read_named(design, values, "lfo_destination"));
    // NaN and negative values fail r > 0 and select position 0. The cap at 1e18 keeps the cast
    // within a 64-bit range, and such a position is then past the labels.
    const std::size_t i = r > 0.0 ? static_cast<std::size_t>(std::fmin(r, 1e18)) : 0;
    const std::vector<std::string_view> labels = position_labels(destination->note);
    if (i < labels.size()) {
      const std::string_view label = labels[i];
      // "off" is tested first, so it wins in a label that also names the filter. With "positions
      // off, vcf, vco", position 0 gives destination 0, position 1 gives 1 and position 2 keeps 2.
      if (label.find("off") != std::string_view::npos) {
        s.destination = 0;
      } else if (label.find("vcf") != std::string_view::npos ||
                 label.find("filter") != std::string_view::npos) {
        s.destination = 1;
      }
    }
  }
  // A missing delay control means no delay, and fmax turns negative and NaN values into 0.
  s.delay = design.has_control("lfo_delay") ? std::fmax(read_named(design, values, "lfo_delay"), 0.0) : 0.0;
  s.rate = read_named(design, values, "lfo_rate");
  // The clamp follows the taper because a control without a taper passes through at its full
  // value.
  s.depth = clamp_to(design.taper("lfo_depth", read_named(design, values, "lfo_depth")), 0.0, 1.0);
  return s;
}

EnvelopeReading read_envelope_times(const ReaderDesign& design, const ControlValues& values,
                                  double decay_time_scale, double sample_rate) {
  EnvelopeReading e;
  // Without an attack control, the gate pulse width stands in for it, divided by 1000 to turn
  // milliseconds into seconds.
  const double attack = design.has_control("attack")
                            ? read_named(design, values, "attack")
                            : read_named(design, values, "gate_pulse_width") / 1000.0;
  // A zero, negative or non-finite attack leaves attack_samples at the struct's default.
  if (std::isfinite(attack) && attack > 0.0) {
    const double samples = common::round_half_away(attack * sample_rate);
    // Converting a double of 2^64 (about 1.845e19) or more to 64 bits is undefined, so the count
    // is set to the maximum just below that. An ordinary attack of 0.005 s at 48000 Hz gives 240
    // samples.
    if (samples >= 1.8e19) {
      e.attack_samples = std::numeric_limits<std::uint64_t>::max();
    } else if (samples > 0.0) {
      e.attack_samples = static_cast<std::uint64_t>(samples);
    }
  }
  // A decay of 0.5 s at 48000 Hz with a scale of 1 is 24000 samples to a tenth, so a constant of
  // about 10423. The scale affects the decay but not the release below.
  e.decay = tenth_time_constant(read_named(design, values, "decay") * decay_time_scale * sample_rate);
  // Without a sustain or release control, the struct's defaults stay; a control that is present
  // but not finite gives 0.
  if (design.has_control("sustain")) {
    const double sustain = read_named(design, values, "sustain");
    e.sustain = std::isfinite(sustain) ? clamp_to(sustain, 0.0, 1.0) : 0.0;
  }
  if (design.has_control("release")) {
    e.release = tenth_time_constant(read_named(design, values, "release") * sample_rate);
  }
  return e;
}

}  // namespace engine
