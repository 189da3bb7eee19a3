// One patch of the Octet engine as each model maps its controls onto the
// record: the patch heads, the fixed wiring of the Horn, Split and Quint,
// the Quint's cutoff through its taper, and the slot form against the map.

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "engine/src/design/param_readers.h"
#include "engine/src/design/trimmed_values.h"
#include "engine/src/models/octet/voice/octet_patch.h"
#include "engine/src/models/octet/tests/octet_test_design.h"
#include "engine/src/tests/design_fixtures.h"
#include "engine/src/tests/heap_calls.h"

namespace engine {
namespace {

using test::kInf;
using test::kNaN;

// One expectation: with the given values in the map, the patch record of this model, upper or
// lower, must hold the expected number in one field. The reader is a plain function pointer
// returning double, which lets fields of type bool, integer and floating point share one table.
struct OctetPatchRow {
  std::string_view feature;
  bool lower;
  test::OctetTestValues values;
  std::string_view field;
  double (*read)(const OctetPatchSettings&);
  double expected;
};

// Expands to two initializers, the field's path as text and a lambda that reads it, filling the
// row's field and read members together. The label can therefore not drift from what is read. The
// lambda captures nothing, which is what allows it to become a function pointer.
#define OCTET_PATCH_FIELD(path) #path, [](const OctetPatchSettings& p) { return static_cast<double>(p.path); }
// For the optional parts of the record, reporting 1 when present and 0 when absent. A path such as
// lfo_shapes->sine goes through the optional without asking, so such rows make sense only for a
// model that fills it in, as the Horn does.
#define OCTET_PATCH_HAS(path) #path, [](const OctetPatchSettings& p) { return p.path.has_value() ? 1.0 : 0.0; }

void octet_patch_check(const std::vector<OctetPatchRow>& rows) {
  for (const OctetPatchRow& row : rows) {
    const EngineDesign design = test::octet_family_design(row.feature);
    // The row's values travel in the map and are not stored in the design. Controls a row leaves
    // out come from the design, so a row with an empty list shows either a default or a field the
    // model holds fixed.
    const OctetPatchSettings p = octet_patch_settings(design, row.lower, test::octet_values(row.values));
    std::string label = std::string(row.feature) + (row.lower ? " lower " : " upper ") + std::string(row.field);
    for (const auto& [name, value] : row.values) label += " " + name + "=" + std::to_string(value);
    // This comparison allows a few units in the last place, which rows with sums need: in binary
    // floating point 0.2 + 0.1 is not exactly 0.3.
    EXPECT_DOUBLE_EQ(row.read(p), row.expected) << label;
  }
}

TEST(OctetPatch, OctetFieldTable) {
  // Some rows look alike but guard different things. The first two store a cutoff for both patches
  // and must pick the right one, and the last sets the upper control while reading the lower
  // patch. v1_pwsrc is checked on osc1 and osc2 because both oscillators take their source from
  // that one control. The envelope key amount has coarse positions: 0.7 comes out as 0.5 and 1.6
  // as 1.
  octet_patch_check({
      {"octet", false, {{"upper.vcf_cut", 1000}, {"lower.vcf_cut", 300}}, OCTET_PATCH_FIELD(vcf_cut), 1000},
      {"octet", true, {{"upper.vcf_cut", 1000}, {"lower.vcf_cut", 300}}, OCTET_PATCH_FIELD(vcf_cut), 300},
      {"octet", false, {{"upper.lfo_rate", 6.5}}, OCTET_PATCH_FIELD(lfo_rate), 6.5},
      {"octet", true, {{"lower.lfo_delay", 0.7}}, OCTET_PATCH_FIELD(lfo_delay), 0.7},
      {"octet", false, {{"upper.lfo_wave", 2.5}}, OCTET_PATCH_FIELD(lfo_wave), 3},
      {"octet", false, {{"upper.lfo_wave", -0.4}}, OCTET_PATCH_FIELD(lfo_wave), 0},
      {"octet", false, {}, OCTET_PATCH_HAS(lfo_shapes), 0},
      {"octet", false, {{"upper.lfo_trig", 0.5}}, OCTET_PATCH_FIELD(lfo_trig), 1},
      {"octet", false, {{"upper.lfo_trig", 0.4999}}, OCTET_PATCH_FIELD(lfo_trig), 0},
      {"octet", false, {{"upper.mod_lfo", 0.3}}, OCTET_PATCH_FIELD(mod_lfo), 0.3},
      {"octet", false, {{"upper.mod_env", 0.6}}, OCTET_PATCH_FIELD(mod_env), 0.6},
      {"octet", false, {{"upper.mod_v1", 1}}, OCTET_PATCH_FIELD(mod_v1), 1},
      {"octet", false, {{"upper.mod_v2", 1}}, OCTET_PATCH_FIELD(mod_v2), 1},
      {"octet", false, {{"upper.mod_src", 0.7}}, OCTET_PATCH_FIELD(mod_src), 1},
      {"octet", false, {{"upper.mod_pol", 1}}, OCTET_PATCH_FIELD(mod_pol), 1},
      {"octet", false, {{"upper.v1_pw", 0.3}}, OCTET_PATCH_FIELD(osc1.pw), 0.3},
      {"octet", false, {{"upper.v1_pwm", 0.2}}, OCTET_PATCH_FIELD(osc1.pwm), 0.2},
      {"octet", false, {{"upper.v1_wave", 2.2}}, OCTET_PATCH_FIELD(osc1.wave), 2},
      {"octet", false, {}, OCTET_PATCH_FIELD(osc1.fine), 0},
      {"octet", false, {{"upper.v1_pwsrc", 2}}, OCTET_PATCH_FIELD(osc1.pwsrc), 2},
      {"octet", false, {{"upper.v1_pwsrc", 2}}, OCTET_PATCH_FIELD(osc2.pwsrc), 2},
      {"octet", false, {{"upper.v1_range", 2.5}}, OCTET_PATCH_FIELD(osc1.range), 3},
      {"octet", false, {{"upper.v1_range", 5.6}}, OCTET_PATCH_FIELD(osc1.range), 6},
      {"octet", false, {{"upper.v1_range", -1.5}}, OCTET_PATCH_FIELD(osc1.range), -2},
      {"octet", false, {}, OCTET_PATCH_HAS(osc1.waves), 0},
      {"octet", false, {{"upper.v1_xmod", 0.4}}, OCTET_PATCH_FIELD(v1_xmod), 0.4},
      {"octet", false, {{"upper.v2_pw", 0.6}}, OCTET_PATCH_FIELD(osc2.pw), 0.6},
      {"octet", false, {{"upper.v2_pwm", 0.1}}, OCTET_PATCH_FIELD(osc2.pwm), 0.1},
      {"octet", false, {{"upper.v2_wave", 9}}, OCTET_PATCH_FIELD(osc2.wave), 3},
      {"octet", false, {{"upper.v2_fine", -7}}, OCTET_PATCH_FIELD(osc2.fine), -7},
      {"octet", false, {{"upper.v2_range", 3}}, OCTET_PATCH_FIELD(osc2.range), 3},
      {"octet", false, {{"upper.v2_sync", 1}}, OCTET_PATCH_FIELD(v2_sync), 1},
      {"octet", false, {{"upper.v2_key", 1}}, OCTET_PATCH_FIELD(v2_key), 1},
      {"octet", false, {}, OCTET_PATCH_FIELD(v2_key), 0},
      {"octet", false, {{"upper.v2_low", 1}}, OCTET_PATCH_FIELD(v2_low), 1},
      {"octet", false, {}, OCTET_PATCH_FIELD(sub), 0},
      {"octet", false, {{"upper.mix_v1", 1.3}}, OCTET_PATCH_FIELD(mix_v1), 1},
      {"octet", false, {{"upper.mix_v2", 0.4}}, OCTET_PATCH_FIELD(mix_v2), 0.4},
      {"octet", false, {{"upper.mix_noise", -0.5}}, OCTET_PATCH_FIELD(mix_noise), 0},
      {"octet", false, {{"upper.mix_color", 1}}, OCTET_PATCH_FIELD(mix_color), 1},
      {"octet", false, {{"upper.mix_drive", 1}}, OCTET_PATCH_FIELD(mix_drive), 1},
      {"octet", false, {{"upper.hpf_cut", 150}}, OCTET_PATCH_FIELD(hpf_cut), 150},
      {"octet", false, {{"upper.hpf_slope", 1}}, OCTET_PATCH_FIELD(hpf_slope), 1},
      {"octet", false, {{"upper.hpf_on", 1}}, OCTET_PATCH_FIELD(hpf_on), 1},
      {"octet", false, {{"upper.vcf_res", 1.2}}, OCTET_PATCH_FIELD(vcf_res), 1},
      {"octet", false, {{"upper.vcf_env", 0.35}}, OCTET_PATCH_FIELD(vcf_env), 0.35},
      {"octet", false, {{"upper.vcf_key", 1.5}}, OCTET_PATCH_FIELD(vcf_key), 1},
      {"octet", false, {{"upper.vcf_lfo", 0.2}}, OCTET_PATCH_FIELD(vcf_lfo), 0.2},
      {"octet", false, {{"upper.vcf_pole", 1}}, OCTET_PATCH_FIELD(vcf_pole), 1},
      {"octet", false, {{"upper.vcf_src", 1}}, OCTET_PATCH_FIELD(vcf_src), 1},
      {"octet", false, {{"upper.vcf_pol", 1}}, OCTET_PATCH_FIELD(vcf_pol), 1},
      {"octet", false, {{"upper.vcf_reso", 1}}, OCTET_PATCH_FIELD(vcf_reso), 1},
      {"octet", false, {{"upper.vca_level", 0.9}}, OCTET_PATCH_FIELD(vca_level), 0.9},
      {"octet", false, {{"upper.vca_lfo", 2}}, OCTET_PATCH_FIELD(vca_lfo), 1},
      {"octet", false, {{"upper.vca_mode", 1}}, OCTET_PATCH_FIELD(vca_mode), 1},
      {"octet", false, {{"upper.vca_src", 3}}, OCTET_PATCH_FIELD(vca_src), 1},
      {"octet", false, {{"upper.env1_a", 0.02}}, OCTET_PATCH_FIELD(env1.attack), 0.02},
      {"octet", false, {{"upper.env1_s", 1.4}}, OCTET_PATCH_FIELD(env1.sustain), 1},
      {"octet", false, {{"upper.env1_key", 0.7}}, OCTET_PATCH_FIELD(env1.key), 0.5},
      {"octet", false, {{"upper.env1_trig", 1}}, OCTET_PATCH_FIELD(env1.trig), 1},
      {"octet", true, {{"lower.env2_r", 1.1}}, OCTET_PATCH_FIELD(env2.release), 1.1},
      {"octet", true, {{"lower.env2_key", 1.6}}, OCTET_PATCH_FIELD(env2.key), 1},
      {"octet", true, {{"lower.env2_pol", 1}}, OCTET_PATCH_FIELD(env2.pol), 1},
      {"octet", true, {{"upper.env2_pol", 1}}, OCTET_PATCH_FIELD(env2.pol), 0},
  });
}

// The Horn has one LFO depth and a switch for each destination. The depth is lfo_depth plus the
// mod wheel, limited to 1: 0.5 + 0.7 gives 1, and a wheel at -3 counts as 0 and leaves 0.5. A
// destination whose switch is off gets 0, whatever the depth. The pitch switch o2_lfo reaches
// oscillator 2 alone, so mod_v2 is 1 while mod_v1 stays 0.
TEST(OctetPatch, HornFieldTable) {
  // Rows without values mostly pin the fixed wiring: both mixer levels at 1, the high-pass at 20,
  // oscillator 2 following the keyboard. The fenv controls fill env1 and the aenv controls env2,
  // and this agrees with vcf_src 0 and vca_src 1; changing one side alone would swap the filter
  // and amplifier envelopes. lfo_delay is stored as 1 to show that the Horn ignores it.
  octet_patch_check({
      {"horn", false, {{"upper.lfo_rate", 5.6}}, OCTET_PATCH_FIELD(lfo_rate), 5.6},
      {"horn", false, {{"upper.lfo_delay", 1}}, OCTET_PATCH_FIELD(lfo_delay), 0},
      {"horn", false, {}, OCTET_PATCH_FIELD(lfo_wave), 0},
      {"horn", false, {}, OCTET_PATCH_HAS(lfo_shapes), 1},
      {"horn", false, {{"upper.lfo_sine", 1}}, OCTET_PATCH_FIELD(lfo_shapes->sine), 1},
      {"horn", false, {{"upper.lfo_square", 1}}, OCTET_PATCH_FIELD(lfo_shapes->square), 1},
      {"horn", false, {{"upper.lfo_sh", 1}}, OCTET_PATCH_FIELD(lfo_shapes->sample_hold), 1},
      {"horn", false, {}, OCTET_PATCH_FIELD(lfo_trig), 0},
      {"horn", false, {{"upper.lfo_depth", 0.5}, {"mod", 0.7}, {"upper.o2_lfo", 1}}, OCTET_PATCH_FIELD(mod_lfo), 1},
      {"horn", false, {{"upper.lfo_depth", 0.5}, {"mod", -3}, {"upper.o2_lfo", 1}}, OCTET_PATCH_FIELD(mod_lfo), 0.5},
      {"horn", true, {{"lower.lfo_depth", 0.2}, {"mod", 0.1}, {"lower.o2_lfo", 1}}, OCTET_PATCH_FIELD(mod_lfo), 0.3},
      {"horn", false, {{"upper.lfo_depth", 0.5}, {"upper.o2_lfo", 0}}, OCTET_PATCH_FIELD(mod_lfo), 0},
      {"horn", false, {{"upper.o2_lfo", 1}}, OCTET_PATCH_FIELD(mod_v2), 1},
      {"horn", false, {{"upper.o2_lfo", 1}}, OCTET_PATCH_FIELD(mod_v1), 0},
      {"horn", false, {{"upper.lfo_depth", 0.5}, {"upper.o2_lfo", 1}}, OCTET_PATCH_FIELD(osc1.pwm), 0},
      {"horn", false, {{"upper.lfo_depth", 0.4}, {"upper.o1_lfo", 1}}, OCTET_PATCH_FIELD(osc1.pwm), 0.4},
      {"horn", false, {}, OCTET_PATCH_FIELD(mod_env), 0},
      {"horn", false, {{"upper.o1_pw", 0.3}}, OCTET_PATCH_FIELD(osc1.pw), 0.3},
      {"horn", false, {}, OCTET_PATCH_FIELD(osc1.wave), 1},
      {"horn", false, {}, OCTET_PATCH_FIELD(osc1.pwsrc), 1},
      {"horn", false, {{"upper.o1_octave", 2.5}}, OCTET_PATCH_FIELD(osc1.range), 2},
      {"horn", false, {{"upper.o1_octave", 0}}, OCTET_PATCH_FIELD(osc1.range), 0},
      {"horn", false, {}, OCTET_PATCH_HAS(osc1.waves), 1},
      {"horn", false, {{"upper.o1_saw", 1}}, OCTET_PATCH_FIELD(osc1.waves->saw), 1},
      {"horn", false, {{"upper.o1_pulse", 0}}, OCTET_PATCH_FIELD(osc1.waves->pulse), 0},
      {"horn", false, {{"upper.o2_pw", 0.36}}, OCTET_PATCH_FIELD(osc2.pw), 0.36},
      {"horn", false, {}, OCTET_PATCH_FIELD(osc2.pwm), 0},
      {"horn", false, {}, OCTET_PATCH_FIELD(osc2.wave), 1},
      {"horn", false, {{"upper.o2_detune", 16}}, OCTET_PATCH_FIELD(osc2.fine), 16},
      {"horn", false, {}, OCTET_PATCH_FIELD(osc2.pwsrc), 0},
      {"horn", true, {{"lower.o2_octave", 1.4}}, OCTET_PATCH_FIELD(osc2.range), 1},
      {"horn", false, {{"upper.o2_pulse", 1}}, OCTET_PATCH_FIELD(osc2.waves->pulse), 1},
      {"horn", false, {{"upper.o2_sync", 1}}, OCTET_PATCH_FIELD(v2_sync), 1},
      {"horn", false, {}, OCTET_PATCH_FIELD(v2_key), 1},
      {"horn", false, {}, OCTET_PATCH_FIELD(mix_v1), 1},
      {"horn", false, {}, OCTET_PATCH_FIELD(mix_v2), 1},
      {"horn", false, {}, OCTET_PATCH_FIELD(hpf_cut), 20},
      {"horn", false, {{"upper.vcf_cut", 1800}}, OCTET_PATCH_FIELD(vcf_cut), 1800},
      {"horn", false, {{"upper.vcf_res", 0.32}}, OCTET_PATCH_FIELD(vcf_res), 0.32},
      {"horn", false, {{"upper.vcf_env", 2}}, OCTET_PATCH_FIELD(vcf_env), 1},
      {"horn", false, {{"upper.vcf_kbd", 1.5}}, OCTET_PATCH_FIELD(vcf_key), 1},
      {"horn", false, {{"upper.lfo_depth", 0.25}, {"upper.vcf_lfo", 1}}, OCTET_PATCH_FIELD(vcf_lfo), 0.25},
      {"horn", false, {{"upper.vcf_poles", 0.5}}, OCTET_PATCH_FIELD(vcf_pole), 1},
      {"horn", false, {{"upper.vcf_poles", 0.4}}, OCTET_PATCH_FIELD(vcf_pole), 0},
      {"horn", false, {}, OCTET_PATCH_FIELD(vca_level), 1},
      {"horn", false, {}, OCTET_PATCH_FIELD(vca_src), 1},
      {"horn", false, {}, OCTET_PATCH_FIELD(vcf_src), 0},
      {"horn", false, {{"upper.fenv_d", 0.5}}, OCTET_PATCH_FIELD(env1.decay), 0.5},
      {"horn", false, {{"upper.fenv_s", -1}}, OCTET_PATCH_FIELD(env1.sustain), 0},
      {"horn", false, {{"upper.aenv_a", 0.09}}, OCTET_PATCH_FIELD(env2.attack), 0.09},
      {"horn", true, {{"lower.aenv_r", 0.2}}, OCTET_PATCH_FIELD(env2.release), 0.2},
  });
}

// The Split names its controls differently and shifts some of them. Octave 0 becomes range 1, and
// 2.6 becomes 3 because the octave is limited to 2 before the one is added. For oscillator B wave
// 1 stays 1, but 2 becomes 3. Tuning is a sum in semitones or cents as stored: 7 and -2 give 5, 7
// and 12 give 19.
TEST(OctetPatch, SplitFieldTable) {
  // As on the Horn, one depth plus the wheel feeds switched destinations: 0.35 + 0.2 gives 0.55,
  // and 0.6 + 0.6 is cut to 1. The LFO retrigger has no control of its own and is on when the
  // delay is above 0. The keyboard amount may reach 1.5 here, where the Octet and the Horn stop at
  // 1.
  octet_patch_check({
      {"split", false, {{"upper.lfo_rate", 4}}, OCTET_PATCH_FIELD(lfo_rate), 4},
      {"split", false, {{"upper.lfo_delay", 0}}, OCTET_PATCH_FIELD(lfo_trig), 0},
      {"split", false, {{"upper.lfo_delay", 0.01}}, OCTET_PATCH_FIELD(lfo_trig), 1},
      {"split", false, {{"upper.lfo_delay", 0.01}}, OCTET_PATCH_FIELD(lfo_delay), 0.01},
      {"split", false, {{"upper.lfo_wave", 3}}, OCTET_PATCH_FIELD(lfo_wave), 3},
      {"split", false, {}, OCTET_PATCH_HAS(lfo_shapes), 0},
      {"split", false, {{"upper.lfo_depth", 0.35}, {"mod", 0.2}, {"upper.mod_vco", 1}}, OCTET_PATCH_FIELD(mod_lfo),
       0.55},
      {"split", false, {{"upper.mod_vco", 1}}, OCTET_PATCH_FIELD(mod_v1), 1},
      {"split", false, {{"upper.mod_vco", 1}}, OCTET_PATCH_FIELD(mod_v2), 1},
      {"split", false, {{"upper.lfo_depth", 0.35}, {"upper.mod_vco", 0}}, OCTET_PATCH_FIELD(mod_lfo), 0},
      {"split", false, {{"upper.a_pw", 0.45}}, OCTET_PATCH_FIELD(osc1.pw), 0.45},
      {"split", false, {{"upper.a_pwm", 0.3}}, OCTET_PATCH_FIELD(osc1.pwm), 0.3},
      {"split", false, {{"upper.a_wave", 2}}, OCTET_PATCH_FIELD(osc1.wave), 2},
      {"split", false, {{"upper.a_tune", 7}, {"upper.a_fine", -2}}, OCTET_PATCH_FIELD(osc1.fine), 5},
      {"split", false, {}, OCTET_PATCH_FIELD(osc1.pwsrc), 1},
      {"split", false, {{"upper.a_octave", 0}}, OCTET_PATCH_FIELD(osc1.range), 1},
      {"split", false, {{"upper.a_octave", 2.6}}, OCTET_PATCH_FIELD(osc1.range), 3},
      {"split", false, {}, OCTET_PATCH_FIELD(osc2.pw), 0.5},
      {"split", false, {{"upper.b_wave", 2}}, OCTET_PATCH_FIELD(osc2.wave), 3},
      {"split", false, {{"upper.b_wave", 1}}, OCTET_PATCH_FIELD(osc2.wave), 1},
      {"split", false, {{"upper.b_tune", 7}, {"upper.b_detune", 12}}, OCTET_PATCH_FIELD(osc2.fine), 19},
      {"split", true, {{"lower.b_octave", 1}}, OCTET_PATCH_FIELD(osc2.range), 2},
      {"split", false, {}, OCTET_PATCH_FIELD(osc2.pwsrc), 0},
      {"split", false, {{"upper.b_sync", 1}}, OCTET_PATCH_FIELD(v2_sync), 1},
      {"split", false, {}, OCTET_PATCH_FIELD(v2_key), 1},
      {"split", false, {{"upper.sub", 2.6}}, OCTET_PATCH_FIELD(sub), 2},
      {"split", false, {{"upper.mix_a", 0.8}}, OCTET_PATCH_FIELD(mix_v1), 0.8},
      {"split", false, {{"upper.mix_b", 1.1}}, OCTET_PATCH_FIELD(mix_v2), 1},
      {"split", false, {{"upper.mix_noise", 0.2}}, OCTET_PATCH_FIELD(mix_noise), 0.2},
      {"split", false, {}, OCTET_PATCH_FIELD(hpf_cut), 20},
      {"split", false, {{"upper.vcf_cut", 1200}}, OCTET_PATCH_FIELD(vcf_cut), 1200},
      {"split", false, {{"upper.vcf_kbd", 1.5}}, OCTET_PATCH_FIELD(vcf_key), 1.5},
      {"split", false, {{"upper.vcf_kbd", 1.8}}, OCTET_PATCH_FIELD(vcf_key), 1.5},
      {"split", false, {{"upper.lfo_depth", 0.5}, {"upper.mod_vcf", 1}}, OCTET_PATCH_FIELD(vcf_lfo), 0.5},
      {"split", false, {}, OCTET_PATCH_FIELD(vcf_pole), 1},
      {"split", false, {{"upper.vca_level", 0.75}}, OCTET_PATCH_FIELD(vca_level), 0.75},
      {"split", false, {{"upper.lfo_depth", 0.6}, {"mod", 0.6}, {"upper.mod_vca", 1}}, OCTET_PATCH_FIELD(vca_lfo),
       1},
      {"split", false, {{"upper.vca_mode", 1}}, OCTET_PATCH_FIELD(vca_mode), 1},
      {"split", false, {}, OCTET_PATCH_FIELD(vcf_src), 0},
      {"split", false, {}, OCTET_PATCH_FIELD(vca_src), 0},
      {"split", true, {{"lower.env_d", 0.6}}, OCTET_PATCH_FIELD(env2.decay), 0.6},
      {"split", true, {{"lower.env_s", 0.6}}, OCTET_PATCH_FIELD(env1.sustain), 0.6},
  });
  // One envelope serves both.
  const EngineDesign design = test::octet_family_design("split");
  const OctetPatchSettings p = octet_patch_settings(
      design, false, test::octet_values({{"upper.env_a", 0.04}, {"upper.env_d", 0.3}, {"upper.env_s", 0.35},
                                         {"upper.env_r", 0.25}}));
  // The whole records are compared, so a stage wired to only one of the two envelopes would show.
  // Because they are equal, vcf_src and vca_src may both stay 0.
  EXPECT_EQ(p.env1, p.env2);
  EXPECT_DOUBLE_EQ(p.env2.release, 0.25);
}

// A Quint oscillator sounds only if one of its wave switches is on, and the record expresses this
// through the mixer: mix_a 0.8 reads as 0 with no wave chosen and as 0.8 once a_tri or a_pulse is
// on. a_saw does not open oscillator B. With both keyboard switches on, the full one wins and the
// amount is 1, not 1.5.
TEST(OctetPatch, QuintFieldTable) {
  // The envelope names cross over: the envelope2 controls fill env1, used by the filter, and the
  // plain attack, decay, sustain and release fill env2, used by the amplifier. With release_on at
  // 0 the stored release of 2 is ignored and 0.005 taken. The cutoff knob spans 20 to 16000 Hz.
  octet_patch_check({
      {"quint", false, {{"lfo_rate", 5.1}}, OCTET_PATCH_FIELD(lfo_rate), 5.1},
      {"quint", false, {{"lfo_shape", 2.6}}, OCTET_PATCH_FIELD(lfo_wave), 2},
      {"quint", false, {{"a_pw", 0.42}}, OCTET_PATCH_FIELD(osc1.pw), 0.42},
      {"quint", false, {}, OCTET_PATCH_FIELD(osc1.wave), 1},
      {"quint", false, {}, OCTET_PATCH_FIELD(osc1.range), 1},
      {"quint", false, {{"b_pw", 0.5}}, OCTET_PATCH_FIELD(osc2.pw), 0.5},
      {"quint", false, {{"b_fine", -12}}, OCTET_PATCH_FIELD(osc2.fine), -12},
      {"quint", false, {{"sync", 1}}, OCTET_PATCH_FIELD(v2_sync), 1},
      {"quint", false, {{"b_kbd", 1}}, OCTET_PATCH_FIELD(v2_key), 1},
      {"quint", false, {}, OCTET_PATCH_FIELD(v2_key), 0},
      {"quint", false, {{"b_lo", 1}}, OCTET_PATCH_FIELD(v2_low), 1},
      {"quint", false, {{"mix_a", 0.8}}, OCTET_PATCH_FIELD(mix_v1), 0},
      {"quint", false, {{"mix_a", 0.8}, {"a_tri", 1}}, OCTET_PATCH_FIELD(mix_v1), 0.8},
      {"quint", false, {{"mix_a", 0.8}, {"a_pulse", 0.5}}, OCTET_PATCH_FIELD(mix_v1), 0.8},
      {"quint", false, {{"mix_b", 1.6}, {"b_saw", 1}}, OCTET_PATCH_FIELD(mix_v2), 1},
      {"quint", false, {{"mix_b", 0.7}, {"a_saw", 1}}, OCTET_PATCH_FIELD(mix_v2), 0},
      {"quint", false, {{"noise_level", 0.3}}, OCTET_PATCH_FIELD(mix_noise), 0.3},
      {"quint", false, {{"resonance", 0.4}}, OCTET_PATCH_FIELD(vcf_res), 0.4},
      {"quint", false, {{"env_mod", 1.5}}, OCTET_PATCH_FIELD(vcf_env), 1},
      {"quint", false, {{"kbd_full", 1}, {"kbd_half", 1}}, OCTET_PATCH_FIELD(vcf_key), 1},
      {"quint", false, {{"kbd_full", 1}}, OCTET_PATCH_FIELD(vcf_key), 1},
      {"quint", false, {{"kbd_half", 1}}, OCTET_PATCH_FIELD(vcf_key), 0.5},
      {"quint", false, {}, OCTET_PATCH_FIELD(vcf_key), 0},
      {"quint", false, {}, OCTET_PATCH_FIELD(vcf_pole), 1},
      {"quint", false, {}, OCTET_PATCH_FIELD(vca_level), 1},
      {"quint", false, {}, OCTET_PATCH_FIELD(vcf_src), 0},
      {"quint", false, {}, OCTET_PATCH_FIELD(vca_src), 1},
      {"quint", false, {{"envelope2_attack", 0.012}}, OCTET_PATCH_FIELD(env1.attack), 0.012},
      {"quint", false, {{"envelope2_sustain", 1.35}}, OCTET_PATCH_FIELD(env1.sustain), 1},
      {"quint", false, {{"envelope2_release", 0.5}}, OCTET_PATCH_FIELD(env1.release), 0.5},
      {"quint", false, {{"decay", 0.9}}, OCTET_PATCH_FIELD(env2.decay), 0.9},
      {"quint", false, {{"sustain", 0.72}}, OCTET_PATCH_FIELD(env2.sustain), 0.72},
      {"quint", false, {{"release", 2}, {"release_on", 0}}, OCTET_PATCH_FIELD(env2.release), 0.005},
      {"quint", false, {{"release", 2}, {"release_on", 1}}, OCTET_PATCH_FIELD(env2.release), 2},
      {"quint", false, {}, OCTET_PATCH_FIELD(env2.key), 0},
      {"quint", false, {{"cutoff", 0}}, OCTET_PATCH_FIELD(vcf_cut), 20},
      {"quint", false, {{"cutoff", 1}}, OCTET_PATCH_FIELD(vcf_cut), 16000},
  });
  // Both patch flags read the one patch.
  EngineDesign design = test::octet_family_design("quint");
  test::octet_store_spread(design);
  const ControlValues values = trimmed_control_values(design);
  // The Quint's control names carry no upper or lower prefix, so the flag has nothing to choose
  // between. The next check calls the Quint's own mapping directly, and the common entry must add
  // nothing to its result.
  EXPECT_EQ(octet_patch_settings(design, true, values), octet_patch_settings(design, false, values));
  EXPECT_EQ(quint_patch_settings(design, values), octet_patch_settings(design, true, values));
}

// Builds one taper entry. The control defaults to the cutoff; the one case that names another
// control checks that the name is matched and not just the position.
ControlTaper octet_patch_taper(std::uint8_t code, std::string control = "cutoff") {
  ControlTaper taper;
  taper.control = std::move(control);
  taper.taper = code;
  return taper;
}

TEST(OctetPatch, QuintCutoffThroughItsTaper) {
  struct Case {
    std::string_view label;
    std::vector<ControlTaper> tapers;
    double cutoff;
    double hz;
    double tolerance;
  };
  // The tolerance of 0.05 belongs to figures rounded to one decimal. The end points are exact
  // numbers and use 1e-9, so a taper that failed to reach 1 at full travel would be caught.
  const std::vector<Case> cases = {
      {"no taper", {}, 0.5, 565.7, 0.05},
      {"linear", {octet_patch_taper(kLinearTaper)}, 0.5, 565.7, 0.05},
      {"logarithmic", {octet_patch_taper(kAudioTaper)}, 0.5, 36.7, 0.05},
      {"reverse logarithmic", {octet_patch_taper(kReverseAudioTaper)}, 0.5, 8713.7, 0.05},
      // Any code but the two first reads as the reverse law.
      {"another code", {octet_patch_taper(7)}, 0.5, 8713.7, 0.05},
      {"another control's taper", {octet_patch_taper(kAudioTaper, "resonance")}, 0.5, 565.7, 0.05},
      // The search stops at the first entry of the name, whatever its code.
      {"first entry none", {octet_patch_taper(kNoTaper), octet_patch_taper(kAudioTaper)}, 0.5, 565.7, 0.05},
      {"first entry counts", {octet_patch_taper(kAudioTaper), octet_patch_taper(kNoTaper)}, 0.5, 36.7, 0.05},
      {"log at the ends", {octet_patch_taper(kAudioTaper)}, 1.0, 16000.0, 1e-9},
      {"above the knob", {}, 3.0, 16000.0, 1e-9},
      {"below the knob, tapered", {octet_patch_taper(kAudioTaper)}, -2.0, 20.0, 1e-9},
  };
  for (const Case& c : cases) {
    EngineDesign design = test::octet_family_design("quint");
    // The tapers belong to the design and not to the values, so they must be in place before
    // either form is read.
    design.tapers = c.tapers;
    const OctetPatchSettings p = octet_patch_settings(design, false, test::octet_values({{"cutoff", c.cutoff}}));
    EXPECT_NEAR(p.vcf_cut, c.hz, c.tolerance) << c.label;
    // The slot form needs the cutoff as a stored control, while the map form above receives it as
    // an argument. The binding is built from the design that carries the tapers, and both ways
    // must arrive at the same frequency.
    const TrimmedSlots slots(test::store(design, {{"cutoff", c.cutoff}}));
    EXPECT_DOUBLE_EQ(octet_patch_settings(OctetPatchBinding(design, slots), false, slots).vcf_cut, p.vcf_cut)
        << c.label;
  }
  // The laws' own figures: 9/99 and 90/99 of the knob.
  EXPECT_DOUBLE_EQ(quint_cutoff_hz(0.5, kAudioTaper), 20.0 * std::pow(800.0, 9.0 / 99.0));
  EXPECT_DOUBLE_EQ(quint_cutoff_hz(0.5, kReverseAudioTaper), 20.0 * std::pow(800.0, 90.0 / 99.0));
}

TEST(OctetPatch, NonFiniteControlsStayInTheirFields) {
  // A double holds each 32-bit integer exactly, so comparing against these limits loses nothing.
  constexpr double kMostI32 = std::numeric_limits<std::int32_t>::max();
  constexpr double kLeastI32 = std::numeric_limits<std::int32_t>::min();
  struct Case {
    std::string_view feature;
    std::string_view control;
    double value;
    std::vector<ControlTaper> tapers;
    std::string_view field;
    double (*read)(const OctetPatchSettings&);
    double expected;
  };
  // Infinity goes to the end of a field's span, such as lfo_wave 3 or split vcf_key 1.5, and NaN
  // to 0 or the lowest setting, such as 20 Hz for the cutoff. The Octet's range has no musical
  // limit, so it stops at the ends of a 32-bit integer; converting a larger double directly would
  // be undefined behaviour. The Horn's octave stops at 2. The Split's NaN octave counts as 0 and
  // becomes range 1.
  const std::vector<Case> cases = {
      {"octet", "upper.v1_range", kInf, {}, OCTET_PATCH_FIELD(osc1.range), kMostI32},
      {"octet", "upper.v1_range", -kInf, {}, OCTET_PATCH_FIELD(osc1.range), kLeastI32},
      {"octet", "upper.v2_range", kNaN, {}, OCTET_PATCH_FIELD(osc2.range), 0},
      {"octet", "upper.v2_range", 1e12, {}, OCTET_PATCH_FIELD(osc2.range), kMostI32},
      {"octet", "upper.lfo_wave", kNaN, {}, OCTET_PATCH_FIELD(lfo_wave), 0},
      {"octet", "upper.lfo_wave", kInf, {}, OCTET_PATCH_FIELD(lfo_wave), 3},
      {"octet", "upper.mod_v1", kNaN, {}, OCTET_PATCH_FIELD(mod_v1), 0},
      {"octet", "upper.mix_v1", kNaN, {}, OCTET_PATCH_FIELD(mix_v1), 0},
      {"octet", "upper.vcf_res", kInf, {}, OCTET_PATCH_FIELD(vcf_res), 1},
      {"octet", "upper.env1_key", kNaN, {}, OCTET_PATCH_FIELD(env1.key), 0},
      {"octet", "upper.env1_key", kInf, {}, OCTET_PATCH_FIELD(env1.key), 1},
      {"octet", "upper.env2_s", -kInf, {}, OCTET_PATCH_FIELD(env2.sustain), 0},
      {"horn", "upper.lfo_depth", kNaN, {}, OCTET_PATCH_FIELD(osc1.pwm), 0},
      {"horn", "upper.o1_octave", kInf, {}, OCTET_PATCH_FIELD(osc1.range), 2},
      {"horn", "upper.vcf_poles", kNaN, {}, OCTET_PATCH_FIELD(vcf_pole), 0},
      {"split", "upper.a_octave", kNaN, {}, OCTET_PATCH_FIELD(osc1.range), 1},
      {"split", "upper.b_wave", kInf, {}, OCTET_PATCH_FIELD(osc2.wave), 3},
      {"split", "upper.lfo_delay", kNaN, {}, OCTET_PATCH_FIELD(lfo_trig), 0},
      {"split", "upper.vcf_kbd", kInf, {}, OCTET_PATCH_FIELD(vcf_key), 1.5},
      {"quint", "cutoff", kNaN, {}, OCTET_PATCH_FIELD(vcf_cut), 20},
      {"quint", "cutoff", kNaN, {octet_patch_taper(kReverseAudioTaper)}, OCTET_PATCH_FIELD(vcf_cut), 20},
      {"quint", "cutoff", kInf, {octet_patch_taper(kAudioTaper)}, OCTET_PATCH_FIELD(vcf_cut), 20},
      {"quint", "cutoff", kInf, {}, OCTET_PATCH_FIELD(vcf_cut), 16000},
      {"quint", "lfo_shape", -kInf, {}, OCTET_PATCH_FIELD(lfo_wave), 0},
  };
  for (const Case& c : cases) {
    EngineDesign design = test::octet_family_design(c.feature);
    design.tapers = c.tapers;
    // The value is placed in the design, and the map passed next is empty. The mapping therefore
    // has to fetch it from the design, a path the field tables use only for controls their rows
    // leave out.
    test::octet_default(design, c.control, c.value);
    const OctetPatchSettings p = octet_patch_settings(design, false, {});
    // NaN compares unequal even to itself, so a NaN that slipped into the record would fail here
    // whatever the expected number.
    EXPECT_DOUBLE_EQ(c.read(p), c.expected) << c.feature << " " << c.control << "=" << c.value;
  }
}

// The patch record has its own route to the envelopes, and read_octet_env is the other reader of
// the same controls. Comparing whole envelopes for both patches keeps the two from drifting apart,
// for example if a limit were changed in only one of them.
TEST(OctetPatch, EnvelopesReadAsTheDesignReadersDo) {
  EngineDesign design = test::octet_family_design("octet");
  test::octet_store_spread(design);
  const ControlValues values = trimmed_control_values(design);
  const ReaderDesign reader = reader_view(design);
  for (const bool lower : {false, true}) {
    // The head is the prefix of the control names and must agree with the lower flag passed below;
    // the final argument, 1 or 2, picks the envelope.
    const std::string_view head = lower ? "lower." : "upper.";
    const OctetPatchSettings p = octet_patch_settings(design, lower, values);
    EXPECT_EQ(p.env1, read_octet_env(reader, values, head, 1)) << head;
    EXPECT_EQ(p.env2, read_octet_env(reader, values, head, 2)) << head;
  }
}

// The rows each model reads for a patch: the Octet's 59, the Horn's 31 and
// the Split's 32 with the modulation wheel, the Quint's 31.
TEST(OctetPatch, EachModelReadsItsRows) {
  struct Case {
    std::string_view feature;
    std::size_t rows;
  };
  const Case cases[] = {{"octet", 59}, {"horn", 32}, {"split", 33}, {"quint", 31}};
  for (const Case& c : cases) {
    const EngineDesign design = test::octet_family_design(c.feature);
    const TrimmedSlots slots(design);
    const OctetPatchBinding binding(design, slots);
    for (const bool lower : {false, true}) {
      const auto sources = binding.sources(lower);
      // The count is exact, so a control added to or dropped from a model's mapping has to be
      // matched in the table above. Both patches must read the same number of rows.
      EXPECT_EQ(sources.size(), c.rows) << c.feature;
      // Every row the mapping reads is a control of the model's table.
      for (std::size_t i = 0; i < sources.size(); ++i) EXPECT_TRUE(sources[i].has_value()) << c.feature << " " << i;
    }
  }
}

// Reads one design in both ways and compares the complete records for both patches. The slots are
// made first because the binding is built from them, and the same slots are then passed to the
// read. A field added to the record is covered without a change here, provided its equality
// includes it.
void octet_patch_expect_slots_equal_map(const EngineDesign& design, std::string_view label) {
  const TrimmedSlots slots(design);
  const OctetPatchBinding binding(design, slots);
  const ControlValues values = trimmed_control_values(design);
  for (const bool lower : {false, true}) {
    EXPECT_EQ(octet_patch_settings(binding, lower, slots), octet_patch_settings(design, lower, values))
        << label << (lower ? " lower" : " upper");
  }
}

// Each model is compared twice: with values stored across its controls, so that a mixed-up pair of
// rows can show, and as design_with builds it, where this test stores nothing itself.
TEST(OctetPatch, SlotFormEqualsMapForm) {
  for (const std::string_view feature : {"octet", "horn", "split", "quint"}) {
    EngineDesign design = test::octet_family_design(feature);
    // Pushed for all four models to keep the loop simple. It matters to the Quint, whose cutoff
    // control has this name, and it makes the slot form prove that it applies the taper too.
    design.tapers.push_back(octet_patch_taper(kAudioTaper));
    test::octet_store_spread(design);
    octet_patch_expect_slots_equal_map(design, feature);
    octet_patch_expect_slots_equal_map(test::design_with({feature}), feature);
  }
}

// Building the slots and the binding may allocate, and that happens once, ahead of time. Reading a
// patch from them must not, so the counter starts only after both exist.
TEST(OctetPatch, SlotFormAllocatesNothing) {
  for (const std::string_view feature : {"octet", "horn", "split", "quint"}) {
    EngineDesign design = test::octet_family_design(feature);
    test::octet_store_spread(design);
    const TrimmedSlots slots(design);
    const OctetPatchBinding binding(design, slots);
    double sum = 0.0;
    {
      // The inner block ends the counter's life before the last check, so only the two patch reads
      // and the check on the count fall within it.
      const test::CountedHeapCalls heap;
      // Adding up one field of each record puts the results to use, and the check after the block
      // shows that they were real numbers.
      for (const bool lower : {false, true}) sum += octet_patch_settings(binding, lower, slots).vcf_cut;
      EXPECT_EQ(heap.calls(), 0u) << feature;
    }
    EXPECT_TRUE(std::isfinite(sum)) << feature;
  }
}

TEST(OctetPatch, InstantiatedFixtures) {
  struct Case {
    std::string_view model;
    double upper_cut;  // the table's defaults; the Quint's cutoff is not its table's
    double lower_cut;
  };
  // The -1 entries mark the Quint as having no expected cutoff. Only the two cutoff checks are
  // skipped for it; the comparison of slots and map still runs.
  const Case cases[] = {{"octet", 2500, 900}, {"horn", 1800, 700}, {"split", 6000, 1200}, {"quint", -1, -1}};
  for (const Case& c : cases) {
    const EngineDesign design = test::instantiate_fixture(test::read_design_fixture(c.model));
    const ControlValues values = trimmed_control_values(design);
    if (c.upper_cut > 0.0) {
      // The upper and lower defaults differ in each row that is checked, 2500 against 900 for the
      // Octet, so reading the wrong patch cannot pass.
      EXPECT_DOUBLE_EQ(octet_patch_settings(design, false, values).vcf_cut, c.upper_cut) << c.model;
      EXPECT_DOUBLE_EQ(octet_patch_settings(design, true, values).vcf_cut, c.lower_cut) << c.model;
    }
    octet_patch_expect_slots_equal_map(design, c.model);
  }
}

#undef OCTET_PATCH_FIELD
#undef OCTET_PATCH_HAS

}  // namespace
}  // namespace engine
