/*
 * Checks how the reader functions turn control values into the settings a voice uses: clamping,
 * rounding, switching, scaling, and falling back when a control is absent. Each test fills a
 * Fixture with controls, and where needed tapers and features, takes a ReaderDesign from view(),
 * and passes it to a reader with a small map of overrides. A name in the map counts when the
 * design has that control; otherwise the reader uses its fallback. Expected numbers are mostly
 * compared exactly, with a tolerance where a power or logarithm is involved.
 */
#include "engine/src/design/param_readers.h"

#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/src/tests/heap_calls.h"

namespace engine {
namespace {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

// A control wide enough that the reader's own mapping, not the control's
// range, decides the result.
Control wide(std::string_view name, double default_value = 0.0, std::string_view help = "h") {
  // The bounds of plus and minus 1e9 let a value such as 1e6 reach the reader unchanged, so a
  // result of 20000 must come from the reader. The help text is a parameter because the LFO reader
  // takes its position labels from it.
  return Control::make("p", name, "L", -1e9, 1e9, default_value, "", help);
}

// Owns the vectors that a ReaderDesign is made from. The tests finish filling them before they
// call view(), and the fixture stays in scope while the design is in use; keep to that order when
// adding a case.
struct Fixture {
  std::vector<Control> controls;
  std::vector<ControlTaper> tapers;
  std::vector<DesignFeature> features;
  ReaderDesign view() const { return ReaderDesign{controls, tapers, features}; }
};

TEST(ReadNorb44Part, MapsEachControlToWhatTheVoiceIndexes) {
  Fixture f;
  for (const char* name : {"a_osc1_wave", "a_osc1_coarse", "a_osc2_link", "a_f_type", "a_f_cutoff",
                           "a_f_env", "a_fenv_a", "a_aenv_r", "a_aenv_curve", "a_f_slope", "a_mute",
                           "a_pan", "b_f_cutoff", "tun_a4"}) {
    f.controls.push_back(wide(name));
  }
  // Ends at 6, unlike the wide controls, so that an override of 9.4 meets the control's own limit.
  f.controls.push_back(Control::make("p", "b_osc1_wave", "L", 0, 6, 0, "", "h"));
  struct Case {
    std::string_view name;
    double value;
    // A pointer to member lets one loop read a different field in each row. Its type includes the
    // field's type, which is why the index and flag fields need case structs of their own.
    double Norb44PartSettings::*field;
    double expected;
  };
  // Coarse tuning rounds halves away from zero: 2.5 gives 3 and -2.5 gives -3, where rounding to
  // even would give 2 and -2. The a4 reference becomes semitones relative to 440, 12 * log2(880 /
  // 440) = 12, and a reference of zero or less, which has no logarithm, reads as 0. Envelope times
  // stop at 0.001 and so never reach zero.
  const Case cases[] = {
      {"a_osc1_coarse", 2.5, &Norb44PartSettings::osc1_coarse, 3.0},
      {"a_osc1_coarse", -2.5, &Norb44PartSettings::osc1_coarse, -3.0},
      {"a_f_cutoff", 5.0, &Norb44PartSettings::f_cutoff, 20.0},
      {"a_f_cutoff", 1e6, &Norb44PartSettings::f_cutoff, 20000.0},
      {"a_f_env", -3.0, &Norb44PartSettings::f_env, -1.0},
      {"a_fenv_a", 0.0, &Norb44PartSettings::fenv_a, 0.001},
      {"a_aenv_r", -5.0, &Norb44PartSettings::aenv_r, 0.001},
      {"a_aenv_r", 2.0, &Norb44PartSettings::aenv_r, 2.0},
      {"a_pan", 4.0, &Norb44PartSettings::pan, 1.0},
      {"tun_a4", 440.0, &Norb44PartSettings::tuning, 0.0},
      {"tun_a4", 880.0, &Norb44PartSettings::tuning, 12.0},
      {"tun_a4", 220.0, &Norb44PartSettings::tuning, -12.0},
      {"tun_a4", 0.0, &Norb44PartSettings::tuning, 0.0},
      {"tun_a4", -440.0, &Norb44PartSettings::tuning, 0.0},
  };
  for (const Case& c : cases) {
    // Each case overrides one control and leaves the others at their default of 0, so the result
    // depends on that control alone.
    const ControlValues values{{std::string(c.name), c.value}};
    EXPECT_EQ(read_norb44_part(f.view(), values, "a").*c.field, c.expected) << c.name << " " << c.value;
  }

  struct IndexCase {
    std::string_view name;
    double value;
    std::size_t Norb44PartSettings::*field;
    std::size_t expected;
  };
  // The fields are unsigned, so a negative value has to end at 0 and not be converted as it is. At
  // the top, 9.4 stops at 6 and 20.6 at 20. In between the value is rounded: 2.5 selects 3.
  const IndexCase index_cases[] = {
      {"a_osc1_wave", 9.4, &Norb44PartSettings::osc1_wave, 6},
      {"a_osc1_wave", -2.0, &Norb44PartSettings::osc1_wave, 0},
      {"a_osc1_wave", 2.5, &Norb44PartSettings::osc1_wave, 3},
      {"a_osc2_link", 7.0, &Norb44PartSettings::osc2_link, 3},
      {"a_f_type", 20.6, &Norb44PartSettings::f_type, 20},
  };
  for (const IndexCase& c : index_cases) {
    const ControlValues values{{std::string(c.name), c.value}};
    EXPECT_EQ(read_norb44_part(f.view(), values, "a").*c.field, c.expected) << c.name << " " << c.value;
  }

  struct FlagCase {
    std::string_view name;
    double value;
    bool Norb44PartSettings::*field;
    bool expected;
  };
  // Two rules are in play. Mute switches at 0.5 inclusive, so 0.4999 is off; the curve flag is set
  // by a value as small as -0.2 and clear at 0, so it does not use the 0.5 threshold.
  const FlagCase flag_cases[] = {
      {"a_mute", 0.5, &Norb44PartSettings::mute, true},
      {"a_mute", 0.4999, &Norb44PartSettings::mute, false},
      {"a_f_slope", 1.0, &Norb44PartSettings::f_slope, true},
      {"a_aenv_curve", -0.2, &Norb44PartSettings::aenv_curve, true},
      {"a_aenv_curve", 0.0, &Norb44PartSettings::aenv_curve, false},
  };
  for (const FlagCase& c : flag_cases) {
    const ControlValues values{{std::string(c.name), c.value}};
    EXPECT_EQ(read_norb44_part(f.view(), values, "a").*c.field, c.expected) << c.name << " " << c.value;
  }

  // The override is clamped to the control's own range first; part B reads
  // its own names; a missing control reads 0 and then takes the floor.
  const ControlValues values{{"b_osc1_wave", 9.4}, {"b_f_cutoff", 300.0}, {"a_f_cutoff", 999.0}};
  // The map also holds a_f_cutoff at 999, so a reader that ignored the part prefix would return
  // 999 and not 300.
  const Norb44PartSettings b = read_norb44_part(f.view(), values, "b");
  EXPECT_EQ(b.osc1_wave, 6u);
  EXPECT_EQ(b.f_cutoff, 300.0);
  EXPECT_EQ(b.fenv_a, 0.001);
  // NaN overrides are dropped by control_value: the default applies.
  EXPECT_EQ(read_norb44_part(f.view(), {{"a_osc1_wave", kNan}}, "a").osc1_wave, 0u);
}

// The function returns a pointer to member chosen by kind and index, applied here with s.*. The
// four fields hold different values, so picking the wrong one among them shows up in the
// comparison.
TEST(Norb44RouteField, AddressesTheRoutedFields) {
  Norb44PartSettings s;
  s.f_cutoff = 1234.0;
  s.aenv_s = 0.25;
  s.fenv_r = 0.5;
  s.lfo_amp = 0.75;
  EXPECT_EQ(s.*norb44_route_field(11, 0), 1234.0);
  EXPECT_EQ(s.*norb44_route_field(20, 2), 0.25);
  EXPECT_EQ(s.*norb44_route_field(19, 3), 0.5);
  EXPECT_EQ(s.*norb44_route_field(24, 0), 0.75);
  // Index 4 lies past the last envelope stage and kind 25 past the last kind. Both give a null
  // pointer to member, which a caller has to test for before applying it.
  EXPECT_EQ(norb44_route_field(19, 4), nullptr);
  EXPECT_EQ(norb44_route_field(25, 0), nullptr);
  // Every other kind names a field of its own.
  for (std::uint8_t kind = 0; kind < 25; ++kind) EXPECT_NE(norb44_route_field(kind, 0), nullptr) << int(kind);
}

// The readers build control names from a prefix, a number or a letter, and the place differs:
// op3_detune has the number inside, filter_mode_2 at the end, osc_c_wave uses a letter. A name
// built wrongly would find no control, and the override would have no effect.
TEST(GroupReaders, NameTheirControlsFromThePattern) {
  Fixture f;
  for (const char* name :
       {"upper.fenv_s", "upper.env_a", "op3_detune", "op3_on", "env2_key", "lower.env1_key",
        "filt_s", "aeg_d", "l1_vcf_atk", "l1_hpf_cut", "l2_sqr", "l1_pw", "osc1_wave", "osc2_keyfollow",
        "filter_mode_2", "env1_attack", "env2_time", "dco1_octave", "deg3_break", "osc_c_wave",
        "osc2_freq", "osc2_fine", "osc1_tri", "lfo2_sync", "mix_osc2_on", "mix_osc2"}) {
    f.controls.push_back(wide(name));
  }
  const auto v = [](std::string_view name, double x) { return ControlValues{{std::string(name), x}}; };
  const ReaderDesign d = f.view();
  EXPECT_EQ(read_adsr_two_part(d, v("upper.fenv_s", 3.0), "upper.", "fenv").sustain, 1.0);
  EXPECT_EQ(read_part_env(d, v("upper.env_a", 0.7), "upper.").attack, 0.7);
  EXPECT_EQ(read_operator_op(d, v("op3_detune", -2.5), 3).detune, -3.0);
  EXPECT_TRUE(read_operator_op(d, v("op3_on", 0.5), 3).on);
  // The key value acts as a three-way switch. The results fit rounding to a position and halving
  // it: 1.6 goes to 2 and gives 1.0, 0.7 goes to 1 and gives 0.5, 0.4 goes to 0. Rounding to the
  // nearest half would turn 0.4 into 0.5 instead.
  EXPECT_EQ(read_octet_env(d, v("env2_key", 1.6), "", 2).key, 1.0);
  EXPECT_EQ(read_octet_env(d, v("env2_key", 0.7), "", 2).key, 0.5);
  EXPECT_EQ(read_octet_env(d, v("lower.env1_key", 0.4), "lower.", 1).key, 0.0);
  EXPECT_EQ(read_adsr_table(d, v("filt_s", -1.0), "filt").sustain, 0.0);
  // The same control name and value give 1.0 here and 2.0 in the next line, because the stack
  // reader limits decay to 1 and the vector reader lets 2 through. The two are not
  // interchangeable.
  EXPECT_EQ(read_adsr_stack(d, v("aeg_d", 2.0), "aeg", 0.5).decay, 1.0);
  EXPECT_EQ(read_adsr_vector(d, v("aeg_d", 2.0), "aeg").decay, 2.0);
  EXPECT_DOUBLE_EQ(read_titan_layer(d, v("l1_vcf_atk", 0.0), 1, 0.3).vcf_atk, 0.001);
  EXPECT_DOUBLE_EQ(read_titan_layer(d, v("l1_vcf_atk", 1.0), 1, 0.3).vcf_atk, 20.0);
  // The expected value equals 20 * 1000^0.5, the geometric middle of 20 and 20000. A linear
  // mapping between those ends would give 10010.
  EXPECT_NEAR(read_titan_layer(d, v("l1_hpf_cut", 0.5), 1, 0.3).hpf_cut, 632.4555, 1e-4);
  EXPECT_EQ(read_titan_layer(d, v("l1_pw", 0.0), 1, 0.3).pw, 0.05);
  EXPECT_EQ(read_titan_layer(d, v("l2_sqr", 0.7), 2, 0.3).sqr, 1.0);
  // No l1_gain control exists in the fixture, so the caller's fallback 0.3 comes back. The cutoff
  // of -0.5 a few lines down is returned for the same reason.
  EXPECT_EQ(read_titan_layer(d, {}, 1, 0.3).gain, 0.3);
  // These wave numbers run from 1 to 64, so 0 is raised to 1. The vector oscillator below stops at
  // 31 instead.
  EXPECT_EQ(read_strain_osc(d, v("osc1_wave", 0.0), 1).wave, 1u);
  EXPECT_EQ(read_strain_osc(d, v("osc1_wave", 99.0), 1).wave, 64u);
  EXPECT_EQ(read_strain_osc(d, v("osc2_keyfollow", 5.0), 2).keyfollow, 2.0);
  EXPECT_EQ(read_strain_filter(d, v("filter_mode_2", 3.4), 2, -0.5).mode, 3u);
  EXPECT_EQ(read_strain_filter(d, {}, 2, -0.5).cutoff, -0.5);
  EXPECT_EQ(read_strain_env(d, v("env1_attack", -1.0), 1).attack, 0.0);
  EXPECT_EQ(read_strain_env(d, v("env2_time", -4.0), 2).time, -1.0);
  EXPECT_EQ(read_twin_dco(d, v("dco1_octave", 9.0), 1).octave, 3u);
  EXPECT_EQ(read_twin_deg(d, v("deg3_break", 1.5), 3).break_level, 1.0);
  EXPECT_EQ(read_vector_osc(d, v("osc_c_wave", 40.0), "c").wave, 31u);
  ControlValues pitch{{"osc2_freq", 7.0}, {"osc2_fine", 50.0}};
  // Fine tuning is in hundredths of a semitone: 7 + 50 / 100 = 7.5.
  EXPECT_EQ(read_sextet_osc_pitch(d, pitch, 2), 7.5);
  EXPECT_TRUE(read_sextet_osc(d, v("osc1_tri", 0.5), 1).tri);
  EXPECT_TRUE(read_stack_lfo(d, v("lfo2_sync", 1.0), 2).sync);
  EXPECT_FALSE(mix_osc_on(d, v("mix_osc2_on", 1.0), 2));  // the level is 0
  EXPECT_TRUE(mix_osc_on(d, ControlValues{{"mix_osc2_on", 1.0}, {"mix_osc2", 0.1}}, 2));
  EXPECT_FALSE(mix_osc_on(d, ControlValues{{"mix_osc2_on", 0.4}, {"mix_osc2", 0.1}}, 2));
}

TEST(DispatchReaders, TapersAndCalibration) {
  Fixture f;
  f.controls = {wide("env_mod"), wide("accent"), wide("cutoff")};
  for (const auto& [name, code] : {std::pair<std::string_view, std::uint8_t>{"accent", 1},
                                   {"cutoff", 2},
                                   {"env_mod", kNoTaper}}) {
    // The reference is used up within this pass of the loop, since the next emplace_back may move
    // the elements.
    ControlTaper& entry = f.tapers.emplace_back();
    entry.control = name;
    entry.taper = code;
  }
  const ReaderDesign d = f.view();
  // The sum keeps two parts visible: 16000 with the last argument at 1, and 7990 added by env_mod
  // at 1. With both at 0 the result is 20.
  EXPECT_DOUBLE_EQ(dispatch_cutoff_hz(d, {{"env_mod", 1.0}}, 1.0), 16000.0 + 7990.0);
  EXPECT_DOUBLE_EQ(dispatch_cutoff_hz(d, {}, 0.0), 20.0);
  // The accent is 1 plus the tapered knob. The taper bends 0.5 to (100^0.5 - 1) / 99 = 9 / 99, so
  // the result is about 1.09 and not 1.5.
  EXPECT_NEAR(read_accent(d, {{"accent", 0.5}}), 1.0 + 9.0 / 99.0, 1e-12);
  // Tapered values are bounded to the knob's travel.
  EXPECT_DOUBLE_EQ(read_accent(d, {{"accent", 7.0}}), 2.0);
  // Without a taper entry the raw value passes, unclamped.
  Fixture plain;
  plain.controls = {wide("accent")};
  EXPECT_EQ(read_accent(plain.view(), {{"accent", 3.0}}), 4.0);

  // The results fit 0.5 * (0.1 + 0.5 * t), with t the tapered knob: t = 1 gives 0.3 and t = 0
  // gives 0.05. A null calibration returns the tapered value itself.
  KnobCalibration calibration{{"cutoff", {0.5, 0.1, 0.5}}};
  EXPECT_DOUBLE_EQ(read_scaled_control(d, {{"cutoff", 1.0}}, &calibration, "cutoff"), 0.3);
  EXPECT_DOUBLE_EQ(read_scaled_control(d, {{"cutoff", 0.0}}, &calibration, "cutoff"), 0.05);
  EXPECT_DOUBLE_EQ(read_scaled_control(d, {{"cutoff", 1.0}}, nullptr, "cutoff"), 1.0);
  EXPECT_EQ(apply_taper(Taper::Audio, kNan), 0.0);
  EXPECT_EQ(apply_taper(Taper::ReverseAudio, 0.0), 0.0);
  EXPECT_EQ(apply_taper(Taper::Linear, 2.0), 1.0);
}

TEST(DispatchReaders, FilterMode) {
  // The design has no filter_mode control, so the 3.0 in the map is ignored and mode 0 results.
  Fixture none;
  none.controls = {wide("other")};
  EXPECT_EQ(read_filter_mode(none.view(), {{"filter_mode", 3.0}}), 0u);
  Fixture f;
  f.controls = {wide("filter_mode")};
  EXPECT_EQ(read_filter_mode(f.view(), {{"filter_mode", 7.5}}), 8u);
  EXPECT_EQ(read_filter_mode(f.view(), {{"filter_mode", -3.0}}), 0u);
}

TEST(DispatchReaders, LfoDestinationFromThePositionLabels) {
  Fixture f;
  f.features.push_back(DesignFeature{});
  f.features[0].name = "lfo";
  f.features[0].component = 0;
  f.controls = {wide("lfo_rate", 5.0), wide("lfo_depth", 0.5),
                wide("lfo_destination", 0.0, "positions off, vcf, pitch; where the LFO goes")};
  const ReaderDesign d = f.view();
  // Dereferences the optional directly, which needs both the LFO feature and the rate control to
  // be in the design.
  const auto destination = [&](double x) {
    return read_lfo_settings(d, {{"lfo_destination", x}})->destination;
  };
  EXPECT_EQ(destination(0.0), 0);
  EXPECT_EQ(destination(1.0), 1);
  EXPECT_EQ(destination(2.0), 2);
  EXPECT_EQ(destination(3.0), 2);
  EXPECT_EQ(destination(-1.0), 0);
  const auto s = read_lfo_settings(d, {});
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->rate, 5.0);
  EXPECT_EQ(s->depth, 0.5);
  EXPECT_EQ(s->delay, 0.0);

  Fixture capitals = f;
  // "OFF" and "VCF" are not matched as off and vcf, and both end up as destination 2, the result
  // for a label that is neither. This replaces the control by its index, so lfo_destination has to
  // stay third in the list.
  capitals.controls[2] = wide("lfo_destination", 0.0, "positions OFF, VCF; case matters");
  EXPECT_EQ(read_lfo_settings(capitals.view(), {{"lfo_destination", 0.0}})->destination, 2);
  EXPECT_EQ(read_lfo_settings(capitals.view(), {{"lfo_destination", 1.0}})->destination, 2);

  Fixture off = f;
  // Clearing the optional component differs from the value 0 set above: 0 names a component, while
  // an empty optional means there is no LFO to read.
  off.features[0].component.reset();
  EXPECT_FALSE(read_lfo_settings(off.view(), {}).has_value());
  Fixture no_rate = f;
  no_rate.controls.erase(no_rate.controls.begin());
  EXPECT_FALSE(read_lfo_settings(no_rate.view(), {}).has_value());
}

TEST(DispatchReaders, EnvelopeTimes) {
  Fixture f;
  // There is no attack control, so the gate pulse width supplies the attack: 5 ms at 48000 samples
  // per second is 240 samples.
  f.controls = {wide("gate_pulse_width", 5.0), wide("decay", 1.0)};
  const EnvelopeReading e = read_envelope_times(f.view(), {}, 0.5, 48000.0);
  EXPECT_EQ(e.attack_samples, 240u);
  EXPECT_FALSE(e.release.has_value());  // no release stage, not a zero one
  // 2.302585092994046 is the natural logarithm of 10. Dividing 24000 samples by it gives about
  // 10423, the time constant of an exponential that falls to a tenth in those 24000 samples.
  EXPECT_DOUBLE_EQ(e.decay, 0.5 * 48000.0 / 2.302585092994046);
  EXPECT_EQ(e.sustain, 0.0);

  Fixture g;
  // Negative times are held at 0 and sustain at 1. This design has a release control, so the
  // optional is filled, and it is asserted before being dereferenced.
  g.controls = {wide("attack", -1.0), wide("decay", -2.0), wide("sustain", 3.0), wide("release", 0.1)};
  const EnvelopeReading h = read_envelope_times(g.view(), {}, 1.0, 44100.0);
  EXPECT_EQ(h.attack_samples, 0u);
  EXPECT_EQ(h.decay, 0.0);
  EXPECT_EQ(h.sustain, 1.0);
  ASSERT_TRUE(h.release.has_value());
  EXPECT_DOUBLE_EQ(*h.release, 0.1 * 44100.0 / 2.302585092994046);
}

TEST(PinAndMiniLevels, HoldLevelsToTheirRanges) {
  Fixture f;
  for (const char* name : {"osc1_sine", "osc1_saw", "osc1_pulse", "osc2_sine", "osc2_saw",
                           "mix_osc1_on", "mix_osc1", "mix_osc2_on", "mix_osc2", "mix_osc3_on",
                           "mix_osc3"}) {
    f.controls.push_back(wide(name, 0.5));
  }
  // A narrow range: an override within it wins, one past it is clamped
  // first by the control.
  f.controls.push_back(Control::make("p", "osc2_sine_narrow", "L", 0, 0.5, 0.1, "", "h"));
  const ReaderDesign d = f.view();

  // The caller gives the six names and gets the levels back in that order. With the overrides
  // below, -0.3 is raised to 0, 1.7 is cut to 1, and the two names without an override return
  // their default of 0.5.
  constexpr std::array<std::string_view, 6> kPinWaves{"osc1_sine", "osc1_saw",  "osc1_pulse",
                                                      "osc2_sine", "osc2_saw", "osc2_pulse"};
  const ControlValues pin{{"osc1_sine", -0.3}, {"osc1_saw", 1.7}, {"osc1_pulse", 0.25},
                          {"osc2_pulse", 0.9}};
  // osc2_pulse is no control of the design: 0 whatever the map holds.
  EXPECT_EQ(pin_levels6(kPinWaves, d, pin), (std::array<double, 6>{0.0, 1.0, 0.25, 0.5, 0.5, 0.0}));
  // The order is the caller's.
  EXPECT_EQ(pin_levels6({"osc1_pulse", "osc1_saw", "osc1_sine", "osc2_sine_narrow", "osc1_saw", "x"},
                        d, ControlValues{{"osc1_pulse", 0.25}, {"osc2_sine_narrow", 0.9}}),
            (std::array<double, 6>{0.25, 0.5, 0.5, 0.5, 0.5, 0.0}));

  constexpr double kInf = std::numeric_limits<double>::infinity();
  std::array<double, 16> sources{};
  // Finite values are held to plus or minus 4. NaN and both infinities become 0, so an infinite
  // source is silenced and not pinned at the limit.
  const std::array<std::pair<double, double>, 8> matrix_cases{{
      {7.5, 4.0}, {-12.0, -4.0}, {kNan, 0.0}, {kInf, 0.0}, {-kInf, 0.0}, {3.25, 3.25}, {-4.0, -4.0},
      {0.0, 0.0}}};
  for (std::size_t k = 0; k < matrix_cases.size(); ++k) {
    sources[k] = matrix_cases[k].first;
    // Writes each case a second time from the far end. Eight cases fill all sixteen slots, so a
    // clamp that missed part of the array would be noticed.
    sources[15 - k] = matrix_cases[k].first;
  }
  const std::array<double, 16> clamped = pin_matrix_clamp(sources);
  for (std::size_t k = 0; k < matrix_cases.size(); ++k) {
    EXPECT_EQ(clamped[k], matrix_cases[k].second) << k;
    EXPECT_EQ(clamped[15 - k], matrix_cases[k].second) << 15 - k;
  }

  struct MixerCase {
    double on;
    double level;
    double expected;
  };
  // The switch turns on at 0.5, and the level is then held between 0 and 1. With the switch at
  // 0.49 even a level of 1.0 gives 0.
  const MixerCase mixer_cases[] = {
      {0.49, 0.8, 0.0}, {0.49, 1.0, 0.0}, {0.5, -0.3, 0.0}, {0.5, 0.8, 0.8}, {1.0, 1.4, 1.0},
  };
  for (const MixerCase& c : mixer_cases) {
    // The neighbours show that channels stay separate: the first is switched off despite its
    // default level of 0.5, and the third is on because its switch defaults to exactly 0.5.
    const ControlValues values{{"mix_osc2_on", c.on}, {"mix_osc2", c.level}, {"mix_osc1_on", 0.0},
                               {"mix_osc3", 0.25}};
    const std::array<double, 3> levels = mini_mixer_levels({1, 2, 3}, d, values);
    EXPECT_EQ(levels, (std::array<double, 3>{0.0, c.expected, 0.25})) << c.on << " " << c.level;
  }
  // An oscillator without controls is silent; numbers of any width name
  // their controls.
  EXPECT_EQ(mini_mixer_levels({4, 4294967295U, 3}, d, {}), (std::array<double, 3>{0.0, 0.0, 0.5}));
}

TEST(PinAndMiniLevels, ReadWithoutAllocating) {
  Fixture f;
  for (const char* name : {"osc1_saw", "mix_osc3_on", "mix_osc3"}) f.controls.push_back(wide(name, 1.0));
  const ReaderDesign d = f.view();
  const ControlValues values{{"mix_osc3", 0.5}};
  // The fixture, the design and the value map are built before the counter, so their allocations
  // are not charged to the two readers.
  const test::CountedHeapCalls heap;
  const auto levels = pin_levels6({"osc1_sine", "osc1_saw", "osc1_pulse", "osc2_sine", "osc2_saw",
                                   "osc2_pulse"},
                                  d, values);
  const auto mixer = mini_mixer_levels({1, 2, 3}, d, values);
  // The count is read right after the readers. The checks that follow make sure they found their
  // controls and did not avoid the heap by returning zeros.
  EXPECT_EQ(heap.calls(), 0U);
  EXPECT_EQ(levels[1], 1.0);
  EXPECT_EQ(mixer[2], 0.5);
}

}  // namespace
}  // namespace engine
