/*
 * Checks how control values and a circuit character turn into a StackSettings record. Most tests
 * go through stack_read_map, which hands stack_settings a map of values by name; the last one also
 * reads a design through a StackSettingsBinding over its slots and requires both records to be
 * equal. The mapping test opens the controls' ranges first, so the limits it finds belong to the
 * reader and not to the control table.
 */
#include "engine/src/models/stack/stack_settings.h"

#include <cmath>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "engine/src/design/design_queries.h"
#include "engine/src/design/generic_binding.h"
#include "engine/src/design/trimmed_values.h"
#include "engine/src/models/stack/tests/stack_test_design.h"
#include "engine/src/tests/engine_test_support.h"
#include "engine/src/tests/non_finite.h"

namespace engine {
namespace {

// The table's controls opened to the whole number line, so the reader's own
// mapping meets the values as given.
EngineDesign stack_open_design() {
  EngineDesign design = test::stack_test_design();
  // Removes the values stack_test_design stored, such as the voice mode and the fine tunes.
  design.document.controls.clear();
  for (Control& control : design.controls.edit()) {
    control.min = -test::kInf;
    control.max = test::kInf;
    control.default_value = 0.0;
  }
  return design;
}

// The character is neutral unless a test passes one, so circuit figures move only where a test
// sets them.
StackSettings stack_read_map(const EngineDesign& design, const ControlValues& values,
                             const CircuitCharacter& character = neutral_character()) {
  return stack_settings(design, values, character);
}

TEST(StackSettings, MappingsClampRoundAndPassThrough) {
  const EngineDesign design = stack_open_design();
  CircuitCharacter worn = neutral_character();
  // The loss brings the vcf_res of 1.0 down to 0.75, and the scale doubles the aeg_d of 0.5 to
  // 1.0.
  worn.resonance_loss = 0.25;
  worn.decay_scale = 2.0;
  const StackSettings s = stack_read_map(design,
                                         {{"gate_step_1", 2.5},
                                          {"gate_step_2", 7.0},
                                          {"gate_step_3", -1.0},
                                          {"gate_level_16", 1.5},
                                          {"gate_swing", 0.2},
                                          {"kb_octave", 1.5},
                                          {"vcf_res", 1.0},
                                          {"aeg_d", 0.5},
                                          {"aeg_s", 1.4},
                                          {"fx_delay_time", 7.25},
                                          {"fx_chorus_on", 0.3},
                                          {"voice_mode", 9.0},
                                          {"gate_rate", 4.5},
                                          {"osc1_wave", 6.6},
                                          {"lfo2_wave", 3.5},
                                          {"lfo1_sync", 0.5},
                                          {"host_tempo", 0.2},
                                          {"vcf_env", -3.0}},
                                         worn);
  // 2.5 and 7.0 both land on Tie and -1.0 on Off: a value outside the step kinds goes to the
  // nearest end.
  EXPECT_EQ(s.gate_steps[0], StackGateStep::Tie);
  EXPECT_EQ(s.gate_steps[1], StackGateStep::Tie);
  EXPECT_EQ(s.gate_steps[2], StackGateStep::Off);
  // Control names count from 1 and the array from 0, so gate_level_16 is element 15; its 1.5 is
  // held at 1.0.
  EXPECT_EQ(s.gate_levels[15], 1.0);
  EXPECT_EQ(s.gate_swing, 0.5);
  EXPECT_EQ(s.kb_octave, 2.0);
  EXPECT_EQ(s.vcf_res, 0.75);
  EXPECT_EQ(s.aeg.decay, 1.0);
  EXPECT_EQ(s.aeg.sustain, 1.0);
  EXPECT_EQ(s.fx_delay_time, 7.25);  // the effects take their controls unmapped
  EXPECT_EQ(s.fx_chorus_on, 0.3);
  EXPECT_EQ(s.voice_mode, 2U);
  // Halves round up here: 4.5 gives 5, where rounding half to even would give 4.
  EXPECT_EQ(s.gate_rate, 5U);
  // 6.6 would round to 7, so the 6 shows the upper limit on the wave number.
  EXPECT_EQ(s.osc1.wave, 6U);
  EXPECT_EQ(s.lfo2.wave, 4U);
  // A switch at exactly 0.5 reads as on.
  EXPECT_TRUE(s.lfo1.sync);
  EXPECT_EQ(s.host_tempo, 1.0);
  EXPECT_EQ(s.vcf_env, -1.0);
  // The upper end of the swing; the 0.2 above met the lower end, 0.5.
  EXPECT_EQ(stack_read_map(design, {{"gate_swing", 0.9}}).gate_swing, 0.75);
}

TEST(StackSettings, MissingControlsReadTheirFloors) {
  // This design skips the stack_controls call that stack_test_design makes, and the map is empty
  // too, so the reader has to supply each number itself.
  const EngineDesign bare = test::design_with({"stack"});
  const StackSettings s = stack_read_map(bare, {});
  EXPECT_EQ(s.host_tempo, 1.0);
  EXPECT_EQ(s.gate_swing, 0.5);
  EXPECT_EQ(s.voice_mode, 0U);
  EXPECT_EQ(s.kb_octave, 0.0);
}

TEST(StackSettings, CircuitValuesComeFromTheCharacter) {
  CircuitCharacter c = neutral_character();
  // The six figures all differ, so two fields swapped in the reader would fail the checks.
  c.detune_cents = 3.0;
  c.vibrato_rate = 0.5;
  c.vibrato_depth = 2.0;
  c.amp_bleed = 0.01;
  c.dropout_period = 4.0;
  c.dropout_width = 0.1;
  const StackSettings s = stack_read_map(stack_open_design(), {}, c);
  EXPECT_EQ(s.cents, 3.0);
  EXPECT_EQ(s.wobble_hz, 0.5);
  EXPECT_EQ(s.wobble_cents, 2.0);
  EXPECT_EQ(s.vca_bleed, 0.01);
  EXPECT_EQ(s.dropout_period, 4.0);
  EXPECT_EQ(s.dropout_length, 0.1);
}

// Every control at a value of its own, stored as a user would: the slots
// bound once give the record the map reads.
TEST(StackSettings, BoundSlotsGiveTheMapFormsRecord) {
  EngineDesign design = test::stack_test_design();
  // v is a fraction of each control's range: 0.137, then 0.5229, then 1.17893 wrapped to 0.17893.
  // The fmod keeps it below 1, so every stored value lies between its control's min and max.
  double v = 0.137;
  for (const Control& control : design.controls) {
    design.document.controls[std::string(control.name)] = control.min + (control.max - control.min) * v;
    v = std::fmod(v * 1.7 + 0.29, 1.0);
  }
  // Made after the loop, so the slots are built from a design that already holds the stored
  // values.
  const TrimmedSlots slots(design);
  const StackSettingsBinding binding(slots);
  CircuitCharacter c = neutral_character();
  c.resonance_loss = 0.1;
  const StackSettings bound = stack_settings(binding, slots, c);
  EXPECT_EQ(bound, stack_read_map(design, effective_values(design, {}), c));
  EXPECT_NE(bound, stack_read_map(design, {}, c));  // the stored values were read
}

}  // namespace
}  // namespace engine
